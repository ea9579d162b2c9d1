#pragma once
// Public keys and signatures as the minisign program writes them, and the check of a
// downloaded package against them. Only the lines minisign signs are trusted; the
// untrusted comments are read past and never used.
//
// Every function is pure or reads only the file it is given, so any thread may call it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw::update {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};  // Ed25519 public key
};

// The .pub file: an "untrusted comment: " line, then the base64 of "Ed", the key id and
// the key. Line ends may be "\n" or "\r\n"; trailing blank lines are allowed.
Result<PublicKey> read_public_key(std::string_view file_text);

// The build setting: the whole .pub file text in base64, on one line.
Result<PublicKey> read_public_key_setting(std::string_view base64);

struct Signature {
  // Ed: Ed25519 over the file itself (minisign -l). ED: over its BLAKE2b-512 hash.
  enum class Algorithm { Ed, ED };
  Algorithm algorithm = Algorithm::ED;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> sig{};
  std::string trusted_comment;  // the text after "trusted comment: ", without the line end
  std::array<unsigned char, 64> global_sig{};  // over sig followed by trusted_comment
};

// The .minisig file: "untrusted comment: " line, base64 signature line, "trusted comment: "
// line, base64 global signature line.
Result<Signature> read_signature(std::string_view file_text);

// The manifest's form: the whole .minisig file text in base64.
Result<Signature> read_signature_setting(std::string_view base64);

// The largest file an Ed signature is checked for: Ed needs the whole file in memory.
inline constexpr std::uint64_t kLegacyLimit = std::uint64_t{64} << 20;

// Succeeds only when the signature was made with `key` (same key id and a valid
// signature of the file's bytes) and its global signature covers the trusted comment.
// The file is read in pieces for ED; for Ed it is read whole, so a file larger than
// `legacy_limit` is refused before it is read. Throws nothing.
Result<void> verify_file(const PublicKey& key, const Signature& signature,
                         const std::filesystem::path& file, std::uint64_t legacy_limit = kLegacyLimit);

// The release a trusted comment names: the value of its "version:" field (fields are
// separated by tabs or blanks), nothing when it names none.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace tw::update
