#pragma once
// Versions by the rules of Semantic Versioning 2.0.0.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tw::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // the dot-separated identifiers after "-"
  std::vector<std::string> build;       // after "+"; no part of precedence
};

// "1.2.3", "1.2.3-rc.1+build.5"; one leading "v" is accepted ("v0.1.11"). Numbers without
// leading zeros, identifiers of [0-9A-Za-z-], none empty.
Result<Version> parse_version(std::string_view text);

// Negative, zero or positive as a has lower, equal or higher precedence than b.
int compare(const Version& a, const Version& b);

bool is_newer(const Version& offered, const Version& running);

}  // namespace tw::update
