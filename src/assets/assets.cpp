#include "assets/assets.h"

#include <brotli/decode.h>

#include "assets/carried_files.h"
#include "common/diag.h"
#include "common/format.h"

namespace tw::assets {

namespace {

std::optional<std::string> inflate(const detail::CarriedFile& file) {
  std::string out(file.size, '\0');
  std::size_t got = out.size();
  const auto result = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &got,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || got != file.size) return std::nullopt;
  return out;
}

}  // namespace

std::optional<platform::ServedAsset> serve(std::string_view path) {
  for (const auto& file : detail::carried_files()) {
    if (file.path != path) continue;
    auto bytes = inflate(file);
    if (!bytes) {
      diag(format("carried file {} could not be decompressed", path));
      return std::nullopt;
    }
    return platform::ServedAsset{std::move(*bytes), std::string(file.content_type)};
  }
  return std::nullopt;
}

std::vector<std::string_view> paths() {
  std::vector<std::string_view> out;
  for (const auto& file : detail::carried_files()) out.push_back(file.path);
  return out;
}

}  // namespace tw::assets
