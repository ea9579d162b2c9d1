#include "update/version.h"

#include <algorithm>
#include <optional>

#include "common/format.h"

namespace tw::update {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

// Digits without a leading zero ("0" itself is fine), within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Identifiers of a prerelease (numeric ones without leading zeros) or of build metadata.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool prerelease) {
  std::vector<std::string> ids;
  for (std::string_view id : split_dots(s)) {
    if (!is_identifier(id)) return std::nullopt;
    if (prerelease && is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    ids.emplace_back(id);
  }
  return ids;
}

// Numeric identifiers have no leading zeros, so the longer one is the larger.
int compare_identifier(const std::string& a, const std::string& b) {
  const bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  const auto bad = [&] { return fail(format("\"{}\" is not a semantic version", text)); };
  std::string_view s = text;
  if (s.starts_with('v')) s.remove_prefix(1);
  Version v;
  if (const size_t plus = s.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(s.substr(plus + 1), false);
    if (!build) return bad();
    v.build = std::move(*build);
    s = s.substr(0, plus);
  }
  if (const size_t dash = s.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(s.substr(dash + 1), true);
    if (!pre) return bad();
    v.prerelease = std::move(*pre);
    s = s.substr(0, dash);
  }
  const auto core = split_dots(s);
  if (core.size() != 3) return bad();
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return bad();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare(const Version& a, const Version& b) {
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A release ranks above every prerelease of the same numbers.
  if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
  const size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (size_t i = 0; i < n; ++i)
    if (int c = compare_identifier(a.prerelease[i], b.prerelease[i])) return c;
  return three_way(a.prerelease.size(), b.prerelease.size());
}

bool is_newer(const Version& offered, const Version& running) { return compare(offered, running) > 0; }

}  // namespace tw::update
