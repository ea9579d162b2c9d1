#pragma once
// The front end's pages, carried inside the program. The build compresses every file of
// the front-end build with brotli and compiles them in as a table; a request decompresses
// its file anew, so the program holds only the compressed bytes.
//
// Threads: any; the table is constant.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace tw::assets {

// The file at `path` ("/index.html", "/assets/index-<hash>.js"), decompressed, with its
// content type; none for a path that names no carried file. Paths match exactly: no
// normalisation, so "/", "index.html" or "/assets/../index.html" give none.
std::optional<platform::ServedAsset> serve(std::string_view path);

// Every carried path, in the table's order (sorted).
std::vector<std::string_view> paths();

}  // namespace tw::assets
