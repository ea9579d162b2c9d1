#pragma once
// The release manifest the update endpoint serves ("latest.json").

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tw::update {

// The manifest's key for this build's packages.
constexpr std::string_view kPlatformKey = "linux-x86_64";

struct PlatformEntry {
  std::string url;
  std::string signature;  // base64 of the package's .minisig file (read_signature_setting)
};

struct Manifest {
  std::string version;               // as written; parse_version reads it
  std::optional<std::string> notes;  // absent or null: nothing
  std::string pub_date;              // empty when absent
  std::map<std::string, PlatformEntry> platforms;
};

// A JSON object with "version" (string), "notes" (string, null or absent), "pub_date"
// (string or absent) and "platforms" (object of {"url", "signature"} strings). Other keys
// are ignored; a missing key or a wrong type fails with a text naming it.
Result<Manifest> read_manifest(std::string_view json);

}  // namespace tw::update
