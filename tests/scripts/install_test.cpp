// The install rules' desktop entry, installed into a prefix of the test's own: it names
// the installed program by its full path, as the autostart entry does, so a menu starts
// it also where <prefix>/bin is not on PATH.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fakes/temp_dir.h"
#include "scripts/stubs.h"

namespace tw::testing {
namespace {

namespace fs = std::filesystem;

std::string exec_line(const fs::path& prefix) {
  auto out = proc::run({.program = TW_CMAKE,
                        .args = {"--install", TW_BINARY_DIR, "--component", "desktop-entry", "--prefix", prefix.string()}},
                       std::chrono::seconds(60));
  if (!out || !out->status.success()) return "install failed: " + (out ? out->err : out.error());
  std::ifstream in(prefix / "share" / "applications" / "tavlo-whisper.desktop");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Exec=")) return line;
  return "no Exec line";
}

TEST(DesktopEntry, NamesTheInstalledProgram) {
  TempDir tmp;
  struct Case {
    fs::path prefix;
    std::string exec;
  };
  const Case cases[] = {
      {tmp.path() / "usr", "Exec=\"" + (tmp.path() / "usr").string() + "/lib/tavlo-whisper/tavlo-whisper\""},
      // Quotes, dollars and percent signs escaped as the Desktop Entry rules ask.
      {tmp.path() / "my \"apps\" $HOME 100%",
       "Exec=\"" + tmp.path().string() + "/my \\\\\"apps\\\\\" \\\\$HOME 100%%/lib/tavlo-whisper/tavlo-whisper\""},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_line(c.prefix), c.exec) << c.prefix;
}

}  // namespace
}  // namespace tw::testing
