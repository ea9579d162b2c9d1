#pragma once
// Content types of the front end's files, chosen by file extension when the build packs
// them.

#include <string_view>

namespace tw::assets {

// The type for `path`'s extension (case-insensitive); "application/octet-stream" for one
// that is not known.
std::string_view content_type_for(std::string_view path);

}  // namespace tw::assets
