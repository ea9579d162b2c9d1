#include "common/diag.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tw {

namespace {
void write_all(const std::string& s) {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}
}  // namespace

void diag(std::string_view line) {
  std::string s;
  s.reserve(line.size() + 16);
  s.append("tavlo-whisper: ").append(line).push_back('\n');
  write_all(s);
}

void diag_plain(std::string_view line) {
  std::string s(line);
  s.push_back('\n');
  write_all(s);
}

}  // namespace tw
