#include "assets/content_type.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ContentType, ByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-7xHnbh1D.js", "text/javascript"},
      {"/assets/styles-CeosyACC.css", "text/css"},
      {"/icons/logo.svg", "image/svg+xml"},
      {"/icons/32x32.png", "image/png"},
      {"/assets/inter-latin.woff2", "font/woff2"},
      {"/manifest.json", "application/json"},
      {"/INDEX.HTML", "text/html"},
      // the last extension counts, not a dot in a folder name
      {"/assets/index.js.map", "application/json"},
      {"/assets.v2/readme", "application/octet-stream"},
      {"/assets/archive.tar.zst", "application/octet-stream"},
      {"/.html", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(tw::assets::content_type_for(path), type) << path;
}

}  // namespace
