// Reads arbitrary bytes with every update reader. A key or signature that is accepted must
// read back the same when written again as minisign writes it; versions must order
// consistently (the input's lines are read as versions, and compared pairwise); a read
// signature goes through the whole check against a fixed key and package.

#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"

namespace {

using namespace tw::update;

[[noreturn]] void mismatch(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s\n--- input\n%.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

template <class... Parts>
std::string base64(const Parts&... parts) {
  std::string bin;
  ((bin.append(reinterpret_cast<const char*>(parts.data()), parts.size())), ...);
  std::string out(sodium_base64_ENCODED_LEN(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()), bin.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string write_signature(const Signature& s) {
  const std::string_view alg = s.algorithm == Signature::Algorithm::ED ? "ED" : "Ed";
  return "untrusted comment: x\n" + base64(alg, s.key_id, s.sig) + "\ntrusted comment: " + s.trusted_comment +
         "\n" + base64(s.global_sig) + "\n";
}

std::string write_key(const PublicKey& k) {
  return "untrusted comment: x\n" + base64(std::string_view("Ed"), k.key_id, k.key) + "\n";
}

// A package of the fuzzer's own: an unnamed file, so nothing is left behind however the
// run ends.
const std::filesystem::path& package() {
  static const std::filesystem::path path = [] {
    const int fd = ::memfd_create("tw-update-fuzz", 0);
    if (fd < 0 || ::write(fd, "package", 7) != 7) std::abort();
    return std::filesystem::path("/proc/self/fd/" + std::to_string(fd));
  }();
  return path;
}

void check_signature(const tw::Result<Signature>& sig, std::string_view input) {
  if (!sig) return;
  auto again = read_signature(write_signature(*sig));
  if (!again || again->algorithm != sig->algorithm || again->key_id != sig->key_id || again->sig != sig->sig ||
      again->trusted_comment != sig->trusted_comment || again->global_sig != sig->global_sig)
    mismatch("signature does not read back", input);
  PublicKey key;
  key.key_id = sig->key_id;
  key.key[0] = 1;
  (void)verify_file(key, *sig, package());
  // A version read from the trusted comment is one of its fields, so never longer than it.
  if (auto v = signed_version(sig->trusted_comment); v && v->size() >= sig->trusted_comment.size())
    mismatch("signed version longer than its comment", input);
}

void check_key(const tw::Result<PublicKey>& key, std::string_view input) {
  if (!key) return;
  auto again = read_public_key(write_key(*key));
  if (!again || again->key_id != key->key_id || again->key != key->key) mismatch("key does not read back", input);
}

void check_versions(std::string_view input) {
  std::vector<Version> versions;
  for (size_t start = 0; start <= input.size() && versions.size() < 3;) {
    const size_t end = std::min(input.find('\n', start), input.size());
    if (auto v = parse_version(input.substr(start, end - start))) versions.push_back(*v);
    start = end + 1;
  }
  for (const auto& a : versions) {
    if (compare(a, a) != 0) mismatch("version unequal to itself", input);
    for (const auto& b : versions) {
      if ((compare(a, b) > 0) != (compare(b, a) < 0)) mismatch("version order not antisymmetric", input);
      if (is_newer(a, b) != (compare(a, b) > 0)) mismatch("is_newer disagrees with compare", input);
      for (const auto& c : versions)
        if (compare(a, b) <= 0 && compare(b, c) <= 0 && compare(a, c) > 0) mismatch("version order not transitive", input);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)read_manifest(input);
  check_signature(read_signature(input), input);
  check_signature(read_signature_setting(input), input);
  check_key(read_public_key(input), input);
  check_key(read_public_key_setting(input), input);
  check_versions(input);
  return 0;
}
