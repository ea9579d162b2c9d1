#include "stt/owner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <sstream>
#include <vector>

#include "common/format.h"
#include "common/text.h"

namespace tw::stt {

namespace {

// The fields after the command name, which is in parentheses and may hold anything.
std::vector<std::string> stat_fields_after_name(const std::string& stat) {
  std::vector<std::string> fields;
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(stat.substr(close + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

}  // namespace

std::optional<std::string> read_proc(pid_t pid, std::string_view leaf) {
  // Plain reads: a process that ends between the open and the read makes the read fail
  // (ESRCH), and a stream buffer throws on that instead of reporting it.
  const std::string path = format("/proc/{}/{}", pid, leaf);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

std::optional<std::string> process_start_time(pid_t pid) {
  auto stat = read_proc(pid, "stat");
  if (!stat) return std::nullopt;
  // Fields 3 (state) onwards: state is index 0, start time (field 22) index 19.
  auto fields = stat_fields_after_name(*stat);
  if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
  return fields[19];
}

std::string own_owner_mark() {
  pid_t self = ::getpid();
  auto start = process_start_time(self);
  return start ? format("{}:{}", self, *start) : std::string();
}

void mark_owner(proc::Command& cmd) {
  if (std::string mark = own_owner_mark(); !mark.empty()) cmd.env.emplace_back(kOwnerVariable, std::move(mark));
}

bool owner_alive(std::string_view mark) {
  std::size_t colon = mark.find(':');
  if (colon == std::string_view::npos) return true;
  auto pid = text::parse_decimal<std::int32_t>(mark.substr(0, colon));
  std::string_view start = mark.substr(colon + 1);
  if (!pid || *pid <= 0 || start.empty()) return true;
  auto now = process_start_time(*pid);
  return now && *now == start;
}

std::optional<std::string> environment_value(pid_t pid, std::string_view name) {
  auto env = read_proc(pid, "environ");
  if (!env) return std::nullopt;
  std::string prefix = std::string(name) + "=";
  std::string_view rest = *env;
  while (!rest.empty()) {
    std::size_t end = rest.find('\0');
    std::string_view entry = rest.substr(0, end);
    if (entry.starts_with(prefix)) return std::string(entry.substr(prefix.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace tw::stt
