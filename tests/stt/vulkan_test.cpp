// The Vulkan build: its choice on the "nvidia" tier, the device probe and the
// GGML_VK_VISIBLE_DEVICES it leads to. The "Vulkan build" is a link to the fake server
// named whisper-server-vk on PATH; device lines come from the model file.

#include <gtest/gtest.h>

#include "stt/engine_fixture.h"

namespace tw::stt {
namespace {

using namespace std::chrono_literals;

class VulkanTest : public EngineTest {
 protected:
  VulkanTest() {
    fs::create_directory(tmp / "bin");
    fs::create_symlink(testing::fake_server(), vk_exe);
    options.probe = {800ms, 20ms};
  }
  fs::path vk_exe = tmp / "bin" / "whisper-server-vk";
  ScopedEnv path{"PATH", (tmp / "bin").string() + ":" + std::getenv("PATH")};
  ScopedEnv visible{"GGML_VK_VISIBLE_DEVICES", "9"};
};

constexpr const char* kTwoDevices =
    "stderr ggml_vulkan: Found 2 Vulkan devices:\n"
    "stderr ggml_vulkan: 0 = Intel(R) UHD Graphics (Intel) | uma: 1 | fp16: 1\n"
    "stderr ggml_vulkan: 1 = NVIDIA GeForce RTX 3060 (NVIDIA) | uma: 0 | fp16: 1\n";

TEST_F(VulkanTest, NvidiaTierUsesTheVulkanBuildOnTheDiscreteDevice) {
  tier = "nvidia";
  options.probe.deadline = 1h;  // "using Vulkan" ends the probe early
  ScopedEnv ignored("TW_WHISPER_BIN", (tmp / "nowhere").string());  // not consulted for the Vulkan build
  SttEngine engine(options);
  ASSERT_TRUE(engine.prewarm(model("a.bin", std::string(kTwoDevices).append("stderr using Vulkan\n"))).has_value());
  EXPECT_EQ(engine.chosen_binary(), vk_exe);
  auto s = starts();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].vk, "unset");  // the probe sees every device
  EXPECT_EQ(s[1].vk, "1");
  EXPECT_EQ(s[1].prev, "gone");  // the probe was killed and waited for
  ASSERT_TRUE(vk_cell.get().has_value());
  EXPECT_EQ(*vk_cell.get(), 1u);

  // Another model later in the run: no second probe.
  ASSERT_TRUE(engine.transcribe(model("b.bin"), audio, "en", "").has_value());
  ASSERT_EQ(starts().size(), 3u);
  EXPECT_EQ(starts()[2].vk, "1");
}

TEST_F(VulkanTest, NoDiscreteDeviceLeavesTheEnvironmentAsInherited) {
  tier = "nvidia";
  options.probe.deadline = 1h;  // "using Vulkan" ends the probe early
  SttEngine engine(options);
  ASSERT_TRUE(engine.prewarm(model("a.bin", "stderr ggml_vulkan: 0 = iGPU | uma: 1\nstderr using Vulkan\n")).has_value());
  auto s = starts();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].vk, "9");
  ASSERT_TRUE(vk_cell.get().has_value());
  EXPECT_FALSE(vk_cell.get()->has_value());
}

TEST_F(VulkanTest, OtherTiersAndMissingVulkanBuildUseThePlainServer) {
  SttEngine plain_tier(options);
  ASSERT_TRUE(plain_tier.prewarm(model("a.bin")).has_value());
  EXPECT_EQ(plain_tier.chosen_binary(), testing::fake_server());

  tier = "nvidia";
  fs::remove(vk_exe);
  SttEngine no_vk(options);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(no_vk.prewarm(model("a.bin")).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(no_vk.chosen_binary(), testing::fake_server());
  EXPECT_FALSE(vk_cell.get().has_value());
}

TEST_F(VulkanTest, ProbeOutcomes) {
  // A probe that ends early gets all the time a loaded machine may need to start the
  // server; one that runs to its deadline gets enough for the server to print its lines.
  constexpr auto kEndsEarly = 60s, kPrints = 5s, kPrintsNothing = 1s;
  struct Case {
    std::string behaviour;
    std::chrono::milliseconds deadline;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {std::string(kTwoDevices).append("stderr using Vulkan\n"), kEndsEarly, 1},
      // Without "using Vulkan" the probe runs to its deadline, then still reads the list.
      {kTwoDevices, kPrints, 1},
      {"stderr ggml_vulkan: 0 = a | uma: 1\nstderr ggml_vulkan: 1 = b | uma: 10\nstderr using Vulkan\n", kEndsEarly,
       std::nullopt},
      {"stderr ggml_vulkan: 2 = a | uma: 0\r\nexit-at-start 1\n", kPrints, 2},
      {"stderr nothing to see\n", kPrintsNothing, std::nullopt},
      // The reader stops at a line that is not UTF-8.
      {"stderr \xff\nstderr ggml_vulkan: 0 = a | uma: 0\nstderr using Vulkan\n", kPrintsNothing, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probe_discrete_vk_index(vk_exe, model("p.bin", c.behaviour), {c.deadline, 20ms}), c.want)
        << c.behaviour;
  }
  EXPECT_EQ(probe_discrete_vk_index(tmp / "bin" / "absent", model("p.bin"), {300ms, 20ms}), std::nullopt);
}

}  // namespace
}  // namespace tw::stt
