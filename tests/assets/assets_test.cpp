#include "assets/assets.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "assets/carried_files.h"

namespace {

namespace fs = std::filesystem;

// The front-end build's own output, as Vite wrote it for this build folder.
std::map<std::string, std::string> build_output() {
  std::map<std::string, std::string> files;
  const fs::path root = TW_FRONTEND_DIST;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files["/" + entry.path().lexically_relative(root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

std::string expected_type(const std::string& path) {
  static const std::map<std::string, std::string> by_ext = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}};
  const auto it = by_ext.find(fs::path(path).extension().string());
  return it == by_ext.end() ? "" : it->second;
}

TEST(Assets, ServesEveryFileOfTheBuildByteForByte) {
  const auto files = build_output();
  ASSERT_FALSE(files.empty());
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    const auto served = tw::assets::serve(path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->bytes, bytes);
    EXPECT_EQ(served->content_type, expected_type(path));
  }
  const auto carried = tw::assets::paths();
  std::set<std::string> carried_set(carried.begin(), carried.end());
  std::set<std::string> built;
  for (const auto& [path, bytes] : files) built.insert(path);
  EXPECT_EQ(carried_set, built);
  EXPECT_TRUE(std::ranges::is_sorted(carried));
}

TEST(Assets, CarriesTheThreeEntriesWithTheAssetsTheyLink) {
  const std::regex linked(R"re((?:src|href)="([^"]+)")re");
  for (const std::string entry : {"/index.html", "/pill.html", "/harness.html"}) {
    SCOPED_TRACE(entry);
    const auto page = tw::assets::serve(entry);
    ASSERT_TRUE(page.has_value());
    int scripts = 0;
    for (std::sregex_iterator it(page->bytes.begin(), page->bytes.end(), linked), end; it != end; ++it) {
      const std::string target = (*it)[1];
      EXPECT_TRUE(std::regex_match(target, std::regex(R"(/assets/[\w.-]+-[\w-]{8}\.(js|css))")))
          << target;
      EXPECT_TRUE(tw::assets::serve(target).has_value()) << target;
      scripts += target.ends_with(".js");
    }
    EXPECT_GE(scripts, 1);
  }
}

TEST(Assets, GivesNothingForPathsThatNameNoFile) {
  for (const char* path : {"", "/", "index.html", "/index", "/missing.html", "/INDEX.HTML",
                           "//index.html", "/index.html/", "/index.html?x=1", "/assets/",
                           "/assets/../index.html", "/../index.html", "/./index.html",
                           "/assets/..%2findex.html"}) {
    EXPECT_FALSE(tw::assets::serve(path).has_value()) << path;
  }
}

TEST(Assets, TableHoldsBrotliStreamsSmallerThanTheScripts) {
  const auto files = build_output();
  for (const auto& file : tw::assets::detail::carried_files()) {
    SCOPED_TRACE(std::string(file.path));
    const auto& original = files.at(std::string(file.path));
    ASSERT_EQ(file.size, original.size());
    // Decoded here with the streaming decoder, independently of serve().
    std::string decoded(original.size() + 1, '\0');
    std::size_t in_left = file.compressed.size(), out_left = decoded.size();
    const std::uint8_t* in = file.compressed.data();
    auto* out = reinterpret_cast<std::uint8_t*>(decoded.data());
    auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    const auto result = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &out, nullptr);
    BrotliDecoderDestroyInstance(state);
    EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS);
    decoded.resize(decoded.size() - out_left);
    EXPECT_EQ(decoded, original);
    if (file.path.ends_with(".js")) {
      EXPECT_LT(file.compressed.size(), original.size());
    }
  }
}

}  // namespace
