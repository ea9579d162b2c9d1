// The committed application icons are what the shell, the installer and the .desktop entry
// load: each PNG must be 8-bit RGBA at the size its name says, and icon.ico must hold the
// four sizes.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kIcons = fs::path(TW_SOURCE_DIR) / "icons";

std::vector<unsigned char> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(Icons, PngsAreRgbaAtTheirSize) {
  struct Case {
    const char* file;
    std::uint32_t size;
  };
  const Case cases[] = {
      {"32x32.png", 32},
      {"128x128.png", 128},
      {"128x128@2x.png", 256},
      {"hicolor/16x16/apps/tavlo-whisper.png", 16},
      {"hicolor/32x32/apps/tavlo-whisper.png", 32},
      {"hicolor/48x48/apps/tavlo-whisper.png", 48},
      {"hicolor/64x64/apps/tavlo-whisper.png", 64},
      {"hicolor/128x128/apps/tavlo-whisper.png", 128},
      {"hicolor/256x256/apps/tavlo-whisper.png", 256},
  };
  const std::string signature = "\x89PNG\r\n\x1a\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto b = read_all(kIcons / c.file);
    ASSERT_GE(b.size(), 33u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), signature);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
    EXPECT_EQ(be32(b, 16), c.size);
    EXPECT_EQ(be32(b, 20), c.size);
    EXPECT_EQ(b[24], 8) << "bit depth";
    EXPECT_EQ(b[25], 6) << "colour type: RGBA";
  }
}

TEST(Icons, IcoHoldsFourSizes) {
  auto b = read_all(kIcons / "icon.ico");
  ASSERT_GE(b.size(), 6u + 4 * 16);
  EXPECT_EQ(b[2] | b[3] << 8, 1) << "an icon, not a cursor";
  ASSERT_EQ(b[4] | b[5] << 8, 4);
  std::vector<int> sizes;
  for (int i = 0; i < 4; ++i) {
    const auto* e = &b[6 + 16 * i];
    EXPECT_EQ(e[0], e[1]) << "square";
    sizes.push_back(e[0] == 0 ? 256 : e[0]);  // 0 stands for 256
  }
  EXPECT_THAT(sizes, ::testing::ElementsAre(16, 32, 48, 256));
}

TEST(Icons, ScalableIconIsTheSource) {
  EXPECT_EQ(read_all(kIcons / "hicolor/scalable/apps/tavlo-whisper.svg"), read_all(kIcons / "tavlo-whisper.svg"));
}

}  // namespace
