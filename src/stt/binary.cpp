#include "stt/binary.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "common/env.h"
#include "common/format.h"
#include "platform/paths.h"

namespace tw::stt {

namespace {

namespace fs = std::filesystem;

#if defined(__x86_64__)
constexpr std::string_view kTargetTriple = "x86_64-unknown-linux-gnu";
#elif defined(__aarch64__)
constexpr std::string_view kTargetTriple = "aarch64-unknown-linux-gnu";
#else
#error "unsupported target"
#endif

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A folder list entry of PATH; the empty entry stands for the current folder, written
// "./<name>" so that nobody looks the bare name up on PATH again.
std::optional<fs::path> search_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  for (;;) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / name;
    if (regular_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

BinarySearch default_binary_search() {
  BinarySearch where;
  if (auto exe = paths::executable_path()) where.exe_dir = exe->parent_path();
  where.dev_dir = fs::path(TW_SOURCE_DIR) / "binaries";
  return where;
}

fs::path dev_fallback_path(std::string_view name, const BinarySearch& where) {
  return where.dev_dir / format("{}-{}", name, kTargetTriple);
}

Result<fs::path> resolve_named_binary(std::string_view name) {
  return resolve_named_binary(name, default_binary_search());
}

Result<fs::path> resolve_named_binary(std::string_view name, const BinarySearch& where) {
  if (name == "whisper-server") {
    if (auto bin = env_var("TW_WHISPER_BIN")) {
      if (regular_file(*bin)) return fs::path(*bin);
      return fail(format("TW_WHISPER_BIN does not exist: {}", *bin));
    }
  }
  if (where.exe_dir) {
    fs::path beside = *where.exe_dir / name;
    if (regular_file(beside)) return beside;
  }
  fs::path dev = dev_fallback_path(name, where);
  if (regular_file(dev)) return dev;
  if (auto found = search_path(name)) return *found;
  return fail(format("{} not found (checked TW_WHISPER_BIN, {}, PATH); run scripts/fetch-whisper-cpp.sh",
                     name, dev));
}

Result<std::uint16_t> free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(format("cannot allocate a local port: {}", errno_text(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
    int err = errno;
    ::close(fd);
    return fail(format("cannot allocate a local port: {}", errno_text(err)));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int err = errno;
    ::close(fd);
    return fail(format("cannot read local port: {}", errno_text(err)));
  }
  ::close(fd);
  return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

namespace {

// The inodes of the listening sockets on `port` in one of the kernel's socket tables.
void listening_inodes(const char* table, std::uint16_t port, std::set<std::string>& inodes) {
  constexpr std::string_view kListen = "0A";
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    const std::size_t colon = local.rfind(':');
    if (state != kListen || colon == std::string::npos) continue;
    unsigned long local_port = 0;
    const char* digits = local.c_str() + colon + 1;
    char* end = nullptr;
    local_port = std::strtoul(digits, &end, 16);
    if (end != digits && *end == '\0' && local_port == port) inodes.insert(inode);
  }
}

// The socket inodes among the open descriptors of `pid`.
std::set<std::string> socket_inodes_of(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (auto it = fs::directory_iterator(format("/proc/{}/fd", pid), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(it->path(), link_ec).string();
    if (!link_ec && target.starts_with("socket:[") && target.ends_with(']'))
      inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

}  // namespace

PortHolder port_holder(std::uint16_t port, pid_t pid) {
  std::set<std::string> listening;
  listening_inodes("/proc/net/tcp", port, listening);
  listening_inodes("/proc/net/tcp6", port, listening);
  if (listening.empty()) return PortHolder::Nobody;
  const std::set<std::string> own = socket_inodes_of(pid);
  for (const std::string& inode : listening)
    if (!own.contains(inode)) return PortHolder::Other;
  return PortHolder::Process;
}

}  // namespace tw::stt
