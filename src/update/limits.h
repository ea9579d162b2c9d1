#pragma once
// The updater's own bounds on what the update endpoint may send, and the sizes as its
// messages show them.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/format.h"

namespace tw::update {

struct Limits {
  std::uint64_t manifest_bytes = std::uint64_t{1} << 20;
  std::uint64_t notes_bytes = std::uint64_t{64} << 10;
  std::uint64_t package_bytes = std::uint64_t{512} << 20;
  // The Ed signature needs the whole package in memory.
  std::uint64_t legacy_signature_bytes = std::uint64_t{64} << 20;
  // What the package may unpack to.
  std::uint64_t unpacked_bytes = 4 * (std::uint64_t{512} << 20);
  // A download slower than this, measured over the window, is given up.
  std::uint64_t low_speed_bytes_per_second = 1024;
  std::chrono::milliseconds low_speed_window = std::chrono::seconds(60);
  std::chrono::milliseconds download_deadline = std::chrono::minutes(30);
  // How long a new version has after the restart to say it is ready before the old one
  // is put back.
  std::chrono::milliseconds start_limit = std::chrono::seconds(60);
};

// "64 KiB", "512 MiB", "2 GiB" for whole multiples; "1500 bytes" otherwise.
inline std::string size_text(std::uint64_t bytes) {
  constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  std::string text = format("{} bytes", bytes);
  std::uint64_t v = bytes;
  for (const char* unit : kUnits) {
    if (v == 0 || v % 1024 != 0) break;
    v /= 1024;
    text = format("{} {}", v, unit);
  }
  return text;
}

// "60 s", "30 minutes", "1500 ms".
inline std::string duration_text(std::chrono::milliseconds d) {
  if (d >= std::chrono::minutes(2) && d.count() % 60000 == 0) return format("{} minutes", d.count() / 60000);
  if (d.count() % 1000 == 0) return format("{} s", d.count() / 1000);
  return format("{} ms", d.count());
}

}  // namespace tw::update
