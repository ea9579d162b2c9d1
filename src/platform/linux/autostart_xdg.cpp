#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/format.h"
#include "platform/autostart.h"
#include "platform/paths.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryName = "tavlo-whisper.desktop";

Result<fs::path> autostart_dir() {
  auto config = paths::config_dir();
  if (!config) return fail("no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
  return *config / "autostart";
}

// One Exec argument: always double-quoted, with the characters the Desktop Entry rules
// reserve inside quotes backslash-escaped, then the value-level escapes ("\\", "%%").
Result<std::string> exec_value(const std::string& program) {
  if (program.find_first_of("\n\r") != std::string::npos)
    return fail(tw::format("executable path {} holds a line break", program));
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '%') value += "%%";
    else value += c;
  }
  return value;
}

std::string entry_text(const std::string& exec) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tavlo Vadader\n"
         "Exec=" + exec + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string sys_error(int err) { return std::error_code(err, std::generic_category()).message(); }

Result<void> write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(sys_error(errno));
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(sys_error(errno));
  return {};
}

// Temp file beside the target, then rename, so a reader never sees half an entry.
Result<void> write_atomically(const fs::path& target, const std::string& text) {
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(tw::format("cannot write {}: {}", target.string(), sys_error(errno)));
  Result<void> written = ::fchmod(fd, 0644) == 0 ? write_all(fd, text) : fail(sys_error(errno));
  if (::close(fd) != 0 && written) written = fail(sys_error(errno));
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = fail(sys_error(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return fail(tw::format("cannot write {}: {}", target.string(), written.error()));
  }
  return {};
}

class XdgAutostart : public Autostart {
 public:
  Result<void> enable() override {
    auto dir = autostart_dir();
    if (!dir) return fail(dir.error());
    auto exe = paths::executable_path();
    if (!exe) return fail("cannot read the executable path from /proc/self/exe");
    auto exec = exec_value(exe->string());
    if (!exec) return fail(exec.error());
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return fail(tw::format("cannot create {}: {}", dir->string(), ec.message()));
    return write_atomically(*dir / kEntryName, entry_text(*exec));
  }

  Result<void> disable() override {
    auto dir = autostart_dir();
    if (!dir) return fail(dir.error());
    const fs::path entry = *dir / kEntryName;
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
      return fail(tw::format("cannot remove {}: {}", entry.string(), sys_error(errno)));
    return {};
  }

  Result<bool> is_enabled() override {
    auto dir = autostart_dir();
    if (!dir) return fail(dir.error());
    std::error_code ec;
    bool exists = fs::exists(*dir / kEntryName, ec);
    if (ec) return fail(tw::format("cannot look at {}: {}", dir->string(), ec.message()));
    return exists;
  }
};

}  // namespace

std::unique_ptr<Autostart> make_xdg_autostart() { return std::make_unique<XdgAutostart>(); }

}  // namespace tw
