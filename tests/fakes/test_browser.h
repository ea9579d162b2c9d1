#pragma once
// The user's default browser as GIO finds it, for programs started with XDG_DATA_HOME at
// <root>/data and XDG_CONFIG_HOME at <root>/config: a script that only writes down, one a
// line, the addresses it is asked to open, so no test ever starts a real browser.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tw::testing {

// Installs it; its record is <root>/opened.txt.
inline std::filesystem::path install_test_browser(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path apps = root / "data" / "applications", config = root / "config", script = root / "browser";
  const fs::path log = root / "opened.txt";
  fs::create_directories(apps);
  fs::create_directories(config);
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(apps / "tw-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/http=tw-test-browser.desktop\n"
                                             "x-scheme-handler/https=tw-test-browser.desktop\n";
  return log;
}

// What the browser was asked to open, oldest first.
inline std::vector<std::string> opened_in(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tw::testing
