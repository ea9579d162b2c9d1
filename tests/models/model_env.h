#pragma once
// A temporary per-user data folder (XDG_DATA_HOME) and development fallback folder for
// model tests, with TW_MODEL_PATH cleared; the environment is restored afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tw::testing {

class ModelEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-models-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* name : {"XDG_DATA_HOME", "HOME", "TW_MODEL_PATH"}) {
      const char* v = ::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::unsetenv("TW_MODEL_PATH");
    std::filesystem::create_directories(dev_dir());
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path user_dir() const { return root_ / "data" / "tavlo-whisper" / "models"; }
  std::filesystem::path dev_dir() const { return root_ / "dev"; }
  const std::filesystem::path& root() const { return root_; }

  static void put(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // No per-user data folder at all.
  static void drop_data_dir() {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
  }

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tw::testing
