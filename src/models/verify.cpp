#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "common/format.h"
#include "models/download.h"

namespace tw::models {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBuffer = 1048576;  // 1 MiB

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string to_hex(const unsigned char* bytes, unsigned int n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

// Reads `fd` to its end into `ctx`; the failure text of the first read that fails.
Result<void> hash_all(int fd, EVP_MD_CTX* ctx) {
  std::vector<unsigned char> buf(kHashBuffer);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(format("hash read failed: {}", errno_text(errno)));
    }
    if (n == 0) return {};
    if (EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n)) != 1)
      return fail("hash read failed: digest update failed");
  }
}

}  // namespace

Result<std::string> file_sha256(const fs::path& file) {
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return fail(format("cannot open {}: {}", file, errno_text(errno)));
  ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return fail("SHA-256 is not available");
  if (auto read = hash_all(in.fd, ctx.get()); !read) return fail(read.error());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return fail("SHA-256 is not available");
  return to_hex(digest, len);
}

Result<void> verify_download(const ModelSpec& entry, const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return fail(ec.message());
  if (size != entry.size_bytes)
    return fail(format("size mismatch for {}: got {} bytes, expected {}", entry.id, size, entry.size_bytes));
  auto digest = file_sha256(file);
  if (!digest) return fail(digest.error());
  if (*digest != entry.sha256)
    return fail(format("checksum mismatch for {}: got {}, expected {}", entry.id, *digest, entry.sha256));
  return {};
}

}  // namespace tw::models
