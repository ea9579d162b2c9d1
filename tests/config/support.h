#pragma once
// Helpers shared by the settings tests: printing records, scratch folders, whole files.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"

namespace tw::config {
// gtest shows records as their compact JSON.
inline void PrintTo(const Config& c, std::ostream* os) { *os << to_json_compact(c); }
}  // namespace tw::config

namespace tw::config::testing {

using tw::testing::ScopedEnv;

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string golden(const char* name) {
  return read_file(std::filesystem::path(TW_TEST_DATA_DIR) / "config" / name);
}

using ScratchDir = tw::testing::TempDir;


}  // namespace tw::config::testing
