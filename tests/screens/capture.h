#pragma once
// The pixels of one X window as the X server holds them (under the test desktop's
// compositor every window has its own pixmap, so windows above it do not matter), written
// as a PNG; a window of depth 32 keeps its alpha.

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace tw::screens {

struct Capture {
  int width = 0;
  int height = 0;
  int depth = 0;  // 32: the PNG carries the window's alpha
};

// The X window of this program's GTK toplevel with that title; 0 when there is none.
// GTK's main thread.
unsigned long toplevel_xid(std::string_view title);

// Sets the inner size of this program's GTK toplevel with that title; false when there is
// none. GTK's main thread.
bool resize_toplevel(std::string_view title, int width, int height);

// Any thread: it opens a connection of its own.
Result<Capture> capture_window(unsigned long xid, const std::filesystem::path& png);

}  // namespace tw::screens
