// Hardware detection against real child processes: small stand-ins for `sysctl` and
// `nvidia-smi` are put first on PATH for each case.

#include "hardware/hardware.h"

#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace tw::hardware {
namespace {

namespace fs = std::filesystem;

struct Program {
  std::string out;  // printed to standard output, byte for byte
  int exit_code = 0;
  bool hangs = false;  // stays running after printing
  std::string err{};   // a line printed to standard error
};

class HardwareDetect : public ::testing::Test {
 protected:
  // A program that prints `p.out` only when given the arguments detection must use.
  void install(const std::string& name, const std::string& expected_args, const Program& p) {
    std::ofstream(dir_ / (name + ".out"), std::ios::binary) << p.out;
    fs::path script = dir_ / name;
    std::ofstream(script) << "#!/bin/sh\n"
                          << "[ \"$*\" = '" << expected_args << "' ] || exit 97\n"
                          << "/bin/cat '" << (dir_ / (name + ".out")).string() << "'\n"
                          << (p.err.empty() ? "" : "echo '" + p.err + "' >&2\n")
                          << (p.hangs ? "exec /bin/sleep 60\n" : "")
                          << "exit " << p.exit_code << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  HardwareInfo run(const std::optional<Program>& sysctl, const std::optional<Program>& smi,
                   const std::string& meminfo = "") {
    fs::remove(dir_ / "sysctl");
    fs::remove(dir_ / "nvidia-smi");
    if (sysctl) install("sysctl", "-n hw.memsize", *sysctl);
    if (smi) install("nvidia-smi", "--query-gpu=name,memory.total --format=csv,noheader,nounits", *smi);
    Sources sources;
    sources.meminfo = dir_ / "meminfo";
    sources.program_limit = std::chrono::milliseconds(500);
    if (!meminfo.empty()) std::ofstream(sources.meminfo) << meminfo;
    return detect(sources);
  }

  tw::testing::TempDir tmp_{"tw-hardware"};
  const fs::path dir_ = tmp_.path();
  // Only the stand-ins are reachable, so a missing one means a missing program.
  tw::testing::ScopedEnv path_{"PATH", dir_.string()};
};

struct Case {
  const char* name;
  std::optional<Program> sysctl;
  std::optional<Program> smi;
  const char* tier;
  const char* gpu;
  std::uint64_t ram;
};

const Program kTypicalRam{"17179869184\n"};

TEST_F(HardwareDetect, TierGpuAndMemoryFollowTheProgramsOutput) {
  const Case cases[] = {
      {"just under 8 GiB is weak", Program{"8589934591\n"}, std::nullopt, "cpu-weak", "", 8589934591},
      {"exactly 8 GiB is typical", Program{"8589934592\n"}, std::nullopt, "cpu-typical", "", 8589934592},
      {"white space around the number", Program{" \n\t4294967296 \r\n\n"}, std::nullopt, "cpu-weak", "",
       4294967296},
      {"leading plus", Program{"+4294967296"}, std::nullopt, "cpu-weak", "", 4294967296},
      {"exit status of sysctl is ignored", Program{"4294967296\n", 1}, std::nullopt, "cpu-weak", "",
       4294967296},
      {"other characters give 0", Program{"4294967296 bytes\n"}, std::nullopt, "cpu-typical", "", 0},
      {"negative gives 0", Program{"-1\n"}, std::nullopt, "cpu-typical", "", 0},
      {"overflow gives 0", Program{"18446744073709551616\n"}, std::nullopt, "cpu-typical", "", 0},
      {"invalid UTF-8 gives 0", Program{"4294967296\xff\n"}, std::nullopt, "cpu-typical", "", 0},
      {"empty output gives 0", Program{""}, std::nullopt, "cpu-typical", "", 0},
      {"both programs missing", std::nullopt, std::nullopt, "cpu-typical", "", 0},
      {"3500 MB is nvidia", Program{"4294967296\n"}, Program{"NVIDIA GeForce GTX 1650, 3500\n"}, "nvidia",
       "NVIDIA GeForce GTX 1650 (3500 MB)", 4294967296},
      {"3499 MB keeps the cpu tier but names the card", Program{"4294967296\n"},
       Program{"NVIDIA T400, 3499\n"}, "cpu-weak", "NVIDIA T400 (3499 MB)", 4294967296},
      {"white space around both fields and CRLF", kTypicalRam, Program{"  Quadro P2000 ,\t5120 \r\n"},
       "nvidia", "Quadro P2000 (5120 MB)", 17179869184},
      {"decimal point is no card", kTypicalRam, Program{"Tesla T4, 15360.0\n"}, "cpu-typical", "",
       17179869184},
      {"unit is no card", kTypicalRam, Program{"Tesla T4, 15360 MiB\n"}, "cpu-typical", "", 17179869184},
      {"no comma, later line ignored", kTypicalRam, Program{"Tesla T4 15360\nTesla T4, 15360\n"},
       "cpu-typical", "", 17179869184},
      {"empty name, later line ignored", kTypicalRam, Program{" , 15360\nTesla T4, 15360\n"},
       "cpu-typical", "", 17179869184},
      {"only the first card counts", kTypicalRam, Program{"Small, 2048\nBig, 24576\n"}, "cpu-typical",
       "Small (2048 MB)", 17179869184},
      {"no line at all", kTypicalRam, Program{""}, "cpu-typical", "", 17179869184},
      {"nvidia-smi exit 1", kTypicalRam, Program{"Tesla T4, 15360\n", 1}, "cpu-typical", "", 17179869184},
      {"invalid UTF-8 in the name is replaced", kTypicalRam, Program{"RTX\xff" "A, 4096\n"}, "nvidia",
       "RTX\xEF\xBF\xBD" "A (4096 MB)", 17179869184},
      {"Unicode white space around the number", Program{"\u2003" "4294967296\u3000\u0085\n"}, std::nullopt,
       "cpu-weak", "", 4294967296},
      {"Unicode white space around both fields", kTypicalRam,
       Program{"\u00A0Quadro P2000\u2003,\u3000" "5120\u2028\n"}, "nvidia", "Quadro P2000 (5120 MB)",
       17179869184},
      // Programs that print and then hang are killed at the limit and count as failed.
      {"hung sysctl", Program{"4294967296\n", 0, true}, std::nullopt, "cpu-typical", "", 0},
      {"hung nvidia-smi", kTypicalRam, Program{"Tesla T4, 15360\n", 0, true}, "cpu-typical", "",
       17179869184},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = run(c.sysctl, c.smi);
    EXPECT_EQ(info.tier, c.tier);
    EXPECT_EQ(info.gpu, c.gpu);
    EXPECT_EQ(info.ram, c.ram);
    EXPECT_EQ(info.os, "linux");
  }
}

TEST_F(HardwareDetect, MeminfoStandsInOnlyWhenSysctlGivesNothing) {
  const std::string meminfo = "MemFree:  100 kB\nMemTotal:        8388607 kB\n";
  auto info = run(std::nullopt, std::nullopt, meminfo);
  EXPECT_EQ(info.ram, 8388607ull * 1024);
  EXPECT_EQ(info.tier, "cpu-weak");

  info = run(Program{"not a number"}, std::nullopt, meminfo);
  EXPECT_EQ(info.ram, 8388607ull * 1024);

  info = run(Program{"17179869184"}, std::nullopt, meminfo);
  EXPECT_EQ(info.ram, 17179869184u);
  EXPECT_EQ(info.tier, "cpu-typical");

  info = run(std::nullopt, std::nullopt, "MemTotal: lots kB\n");
  EXPECT_EQ(info.ram, 0u);
}

// Standard error holds the program's own lines: what the programs say there stays with them.
TEST_F(HardwareDetect, TheProgramsErrorTextStaysOffOurStandardError) {
  ::testing::internal::CaptureStderr();
  auto info = run(Program{"", 255, false, "sysctl: cannot stat /proc/sys/hw/memsize: No such file or directory"},
                  Program{"", 9, false, "NVIDIA-SMI has failed because it couldn't communicate with the driver"},
                  "MemTotal:        16384000 kB\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(info.ram, 16384000ull * 1024);
  EXPECT_EQ(info.gpu, "");
}

TEST(HardwareDetectHere, ThisMachineReportsItsMemory) {
  // Linux's sysctl knows no hw.memsize (and says so on its standard error), so the memory
  // comes from /proc/meminfo.
  ::testing::internal::CaptureStderr();
  auto info = detect();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(info.ram, 0u);
  EXPECT_EQ(info.os, "linux");
  EXPECT_TRUE(info.tier == "nvidia" || info.tier == "cpu-weak" || info.tier == "cpu-typical");
}

TEST(HardwareJson, KeysInRecordOrder) {
  HardwareInfo info{"nvidia", "Tesla T4 (15360 MB)", 17179869184, "linux"};
  EXPECT_EQ(to_json(info).dump(),
            R"j({"tier":"nvidia","gpu":"Tesla T4 (15360 MB)","ram":17179869184,"os":"linux"})j");
}

}  // namespace
}  // namespace tw::hardware
