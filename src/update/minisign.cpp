#include "update/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "common/format.h"
#include "update/limits.h"

namespace tw::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines of a file minisign wrote: exactly `count`, then nothing but blank lines. Like
// minisign, every carriage return at a line's end goes with the line end.
std::optional<std::vector<std::string_view>> lines_of(std::string_view text, size_t count) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  while (lines.size() > count && lines.back().empty()) lines.pop_back();
  if (lines.size() != count) return std::nullopt;
  return lines;
}

// Strict standard base64 with padding; the whole text must be consumed.
std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  std::vector<unsigned char> bin(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bin.data(), bin.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bin.resize(len);
  return bin;
}

std::string_view trim_blank(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

template <size_t N>
void copy_into(std::array<unsigned char, N>& to, std::span<const unsigned char> from) {
  std::memcpy(to.data(), from.data(), N);
}

Failure bad_key(std::string_view why) {
  return fail(format("the update key is not a minisign public key: {}", why));
}

Failure legacy_too_large(std::uint64_t limit) {
  return fail(format("the update package is larger than {} and signed with the legacy Ed algorithm, "
                     "which is refused at that size",
                     size_text(limit)));
}

Failure bad_signature(std::string_view why) {
  return fail(format("the update package's signature is unreadable: {}", why));
}

// Hands the file's bytes to `take` in pieces.
Result<void> read_pieces(const std::filesystem::path& file,
                         const std::function<void(std::span<const unsigned char>)>& take) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(format("cannot read the update package {}: {}", file, std::strerror(errno)));
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(format("cannot read the update package {}: {}", file, std::strerror(err)));
    }
    if (n == 0) break;
    take(std::span(buf.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  return {};
}

// What the first signature covers: the file itself (Ed) or its BLAKE2b-512 hash (ED).
Result<std::vector<unsigned char>> signed_message(Signature::Algorithm algorithm,
                                                  const std::filesystem::path& file, std::uint64_t legacy_limit) {
  std::vector<unsigned char> message;
  if (algorithm == Signature::Algorithm::Ed) {
    std::error_code size_unknown;
    const auto size = std::filesystem::file_size(file, size_unknown);
    if (size_unknown) return fail(format("cannot read the update package {}: {}", file, size_unknown.message()));
    if (size > legacy_limit) return legacy_too_large(legacy_limit);
    message.reserve(size);
    bool grew = false;  // the file grew after its size was read
    auto read = read_pieces(file, [&](auto piece) {
      if (message.size() + piece.size() > legacy_limit) grew = true;
      else message.insert(message.end(), piece.begin(), piece.end());
    });
    if (!read) return fail(read.error());
    if (grew) return legacy_too_large(legacy_limit);
    return message;
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  auto read = read_pieces(file, [&](auto piece) { crypto_generichash_update(&state, piece.data(), piece.size()); });
  if (!read) return fail(read.error());
  message.resize(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, message.data(), message.size());
  return message;
}

Result<void> verify(const PublicKey& key, const Signature& signature, const std::filesystem::path& file,
                    std::uint64_t legacy_limit) {
  if (sodium_init() < 0) return fail("the signature check could not start");
  if (signature.key_id != key.key_id)
    return fail("the update package's signature was made with another key");
  auto message = signed_message(signature.algorithm, file, legacy_limit);
  if (!message) return fail(message.error());
  if (crypto_sign_verify_detached(signature.sig.data(), message->data(), message->size(),
                                  key.key.data()) != 0)
    return fail("the update package's signature does not match");

  std::vector<unsigned char> covered(signature.sig.begin(), signature.sig.end());
  covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_sig.data(), covered.data(), covered.size(),
                                  key.key.data()) != 0)
    return fail("the update package's trusted comment does not match its signature");
  return {};
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text, 2);
  if (!lines) return bad_key("it is not two lines");
  if (!(*lines)[0].starts_with(kUntrusted)) return bad_key("its first line is not an untrusted comment");
  const auto bin = from_base64((*lines)[1]);
  if (!bin) return bad_key("its key line is not base64");
  if (bin->size() != 2 + 8 + 32) return bad_key("its key line has the wrong length");
  if ((*bin)[0] != 'E' || (*bin)[1] != 'd') return bad_key("it is not an Ed25519 key");
  PublicKey key;
  copy_into(key.key_id, std::span(*bin).subspan(2, 8));
  copy_into(key.key, std::span(*bin).subspan(10, 32));
  return key;
}

Result<PublicKey> read_public_key_setting(std::string_view base64) {
  const auto text = from_base64(trim_blank(base64));
  if (!text) return bad_key("the setting is not base64");
  return read_public_key(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Result<Signature> read_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text, 4);
  if (!lines) return bad_signature("it is not four lines");
  if (!(*lines)[0].starts_with(kUntrusted)) return bad_signature("its first line is not an untrusted comment");
  if (!(*lines)[2].starts_with(kTrusted)) return bad_signature("its third line is not a trusted comment");
  const auto sig = from_base64((*lines)[1]);
  if (!sig) return bad_signature("its signature line is not base64");
  if (sig->size() != 2 + 8 + 64) return bad_signature("its signature line has the wrong length");
  const auto global = from_base64((*lines)[3]);
  if (!global) return bad_signature("its global signature line is not base64");
  if (global->size() != 64) return bad_signature("its global signature line has the wrong length");

  Signature s;
  const std::string_view alg(reinterpret_cast<const char*>(sig->data()), 2);
  if (alg == "Ed") s.algorithm = Signature::Algorithm::Ed;
  else if (alg == "ED") s.algorithm = Signature::Algorithm::ED;
  else return bad_signature("its algorithm is neither Ed nor ED");
  copy_into(s.key_id, std::span(*sig).subspan(2, 8));
  copy_into(s.sig, std::span(*sig).subspan(10, 64));
  s.trusted_comment = std::string((*lines)[2].substr(kTrusted.size()));
  copy_into(s.global_sig, std::span(*global));
  return s;
}

Result<Signature> read_signature_setting(std::string_view base64) {
  const auto text = from_base64(trim_blank(base64));
  if (!text) return bad_signature("the manifest's signature is not base64");
  return read_signature(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Result<void> verify_file(const PublicKey& key, const Signature& signature,
                         const std::filesystem::path& file, std::uint64_t legacy_limit) {
  try {
    return verify(key, signature, file, legacy_limit);
  } catch (const std::bad_alloc&) {
    return fail("the update package's signature check ran out of memory");
  } catch (const std::exception& e) {
    return fail(format("the update package's signature check failed: {}", e.what()));
  }
}

std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view kField = "version:";
  while (!comment.empty()) {
    const size_t end = std::min(comment.find_first_of(" \t"), comment.size());
    const std::string_view field = comment.substr(0, end);
    if (field.starts_with(kField)) return std::string(field.substr(kField.size()));
    comment.remove_prefix(std::min(end + 1, comment.size()));
  }
  return std::nullopt;
}

}  // namespace tw::update
