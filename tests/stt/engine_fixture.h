#pragma once
// The fixture of the engine tests: a temporary folder for model files (whose content tells
// the fake server how to behave, see fake_whisper_server.cpp), TW_WHISPER_BIN pointing at
// the fake, a stub hardware tier and a Vulkan index cell of the test's own.

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stt/stt.h"
#include "stt/support.h"

namespace tw::stt {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// One line of the fake's start log.
struct Start {
  std::string pid, prev, vk, args;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    options.tier = [this] {
      ++tier_calls;
      return tier;
    };
    options.vk_index = &vk_cell;
  }

  fs::path model(const std::string& name, const std::string& behaviour = "") {
    fs::path p = tmp / name;
    testing::write_file(p, behaviour);
    return p;
  }

  std::vector<Start> starts() const {
    std::vector<Start> out;
    std::ifstream in(tmp / "fake.log");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("start ")) continue;
      auto field = [&](const std::string& key, bool rest = false) {
        auto at = line.find(key + "=");
        if (at == std::string::npos) return std::string();
        at += key.size() + 1;
        return rest ? line.substr(at) : line.substr(at, line.find(' ', at) - at);
      };
      out.push_back({field("pid"), field("prev"), field("vk"), field("args", true)});
    }
    return out;
  }

  TempDir tmp;
  ScopedEnv bin{"TW_WHISPER_BIN", testing::fake_server().string()};
  std::string tier = "cpu-typical";
  std::atomic<int> tier_calls = 0;
  VkIndexCell vk_cell;
  EngineOptions options;
  std::vector<float> audio = testing::tone(8000);
};

}  // namespace tw::stt
