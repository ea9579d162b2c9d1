#pragma once
// The generated table behind assets.h: one entry per file of the front-end build, made by
// the build's packing tool (pack/asset_pack.cpp) into a source file of the build folder.

#include <cstddef>
#include <span>
#include <string_view>

namespace tw::assets::detail {

struct CarriedFile {
  std::string_view path;          // "/index.html"
  std::string_view content_type;  // "text/html"
  std::span<const unsigned char> compressed;  // a brotli stream
  std::size_t size;               // bytes once decompressed
};

// Sorted by path.
std::span<const CarriedFile> carried_files();

}  // namespace tw::assets::detail
