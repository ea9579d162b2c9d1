#include "bench_files.h"

#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tw::bench {

namespace {
constexpr std::size_t kBlock = 1 << 20;
}

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/tw-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Generated::Generated() : block_(kBlock, '\0') {
  std::uint32_t x = 2463534242u;
  for (auto& c : block_) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
}

void Generated::fill(std::uint64_t offset, char* out, std::size_t n) const {
  while (n > 0) {
    std::size_t in_block = offset % kBlock;
    std::size_t take = std::min(n, kBlock - in_block);
    auto mix = static_cast<char>(offset / kBlock);
    for (std::size_t i = 0; i < take; ++i) out[i] = block_[in_block + i] ^ mix;
    out += take;
    offset += take;
    n -= take;
  }
}

std::string Generated::sha256(std::uint64_t size) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<char> buf(kBlock);
  for (std::uint64_t off = 0; off < size; off += kBlock) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - off));
    fill(off, buf.data(), n);
    EVP_DigestUpdate(ctx.get(), buf.data(), n);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    hex.push_back(kHex[md[i] >> 4]);
    hex.push_back(kHex[md[i] & 0xF]);
  }
  return hex;
}

void Generated::write_file(const std::filesystem::path& p, std::uint64_t size) const {
  std::ofstream out(p, std::ios::binary);
  std::vector<char> buf(kBlock);
  for (std::uint64_t off = 0; off < size; off += kBlock) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - off));
    fill(off, buf.data(), n);
    out.write(buf.data(), static_cast<std::streamsize>(n));
  }
}

std::uint64_t peak_rss_bytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

HostProcess::HostProcess() {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string exe = TW_BINARY_DIR "/bench/models/models_bench_host";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdin_ = in[1];
  char line[32] = {};
  ssize_t n = ::read(out[0], line, sizeof line - 1);
  ::close(out[0]);
  port_ = n > 0 ? std::atoi(line) : -1;
  if (port_ <= 0) throw std::runtime_error("the benchmark server did not start: " + exe);
}

HostProcess::~HostProcess() {
  ::close(stdin_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::string HostProcess::url(std::uint64_t size) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/m/" + std::to_string(size);
}

}  // namespace tw::bench
