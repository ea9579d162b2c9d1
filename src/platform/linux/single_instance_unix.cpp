#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/env.h"
#include "common/format.h"
#include "platform/paths.h"
#include "platform/single_instance.h"

namespace tw::instance {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMaxMessage = 1 << 20;
constexpr int kIoTimeoutMs = 2000;
constexpr auto kHandOverFor = std::chrono::seconds(5);
constexpr char kAck = 'k';

std::string sys_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// Owns one descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept { std::swap(fd, o.fd); return *this; }
  ~Fd() { if (fd >= 0) ::close(fd); }
};

Result<fs::path> make_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(tw::format("cannot create {}: {}", dir.string(), sys_error(errno)));
  // An existing folder may have been planted by someone else: it must be ours and closed.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return fail(tw::format("{}: {}", dir.string(), sys_error(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return fail(tw::format("{} is not a private folder of this user", dir.string()));
  return dir;
}

// 64-bit FNV-1a: a short, fixed name for a folder path.
std::uint64_t name_hash(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The guard's folders, in the order their locks are taken. The first lies under the
// temporary folder, named after the runtime folder's name, so that whether the runtime
// folder exists at the moment (something may create it later) changes nothing, and
// sessions with different runtime folders stay apart. The second is the runtime folder's
// own, when it can hold ours: it keeps the guard when someone else planted the first.
Result<std::vector<fs::path>> private_dirs(std::string_view app_id) {
  auto runtime = env_var("XDG_RUNTIME_DIR");
  const bool named = runtime && !runtime->empty() && (*runtime)[0] == '/';
  std::string name = tw::format("{}-{}", app_id, ::geteuid());
  if (named) name += tw::format("-{:016x}", name_hash(*runtime));
  std::vector<fs::path> dirs;
  auto fixed = make_private_dir(paths::temp_dir() / name);
  if (fixed) dirs.push_back(*fixed);
  if (named)
    if (auto own = make_private_dir(fs::path(*runtime) / app_id)) dirs.push_back(*own);
  if (dirs.empty()) return fail(fixed.error());
  return dirs;
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(addr.sun_path))
    return fail(tw::format("socket path too long: {}", path.string()));
  std::copy(path.native().begin(), path.native().end(), addr.sun_path);
  return addr;
}

bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms); while (r < 0 && errno == EINTR);
  return r > 0;
}

Result<void> send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    if (!wait_for(fd, POLLOUT, kIoTimeoutMs)) return fail("timed out sending");
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(sys_error(errno));
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Result<void> recv_all(int fd, char* data, size_t size) {
  while (size > 0) {
    if (!wait_for(fd, POLLIN, kIoTimeoutMs)) return fail("timed out receiving");
    ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(sys_error(errno));
    if (n == 0) return fail("connection closed");
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

std::string frame(const SecondLaunch& launch) {
  std::string body = nlohmann::json{{"args", launch.args}, {"cwd", launch.cwd}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto n = static_cast<std::uint32_t>(body.size());
  std::string msg{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return msg + body;
}

// The message: a 4-byte big-endian length, then {"args": [...], "cwd": "..."}. A command
// line over the cap goes without its arguments: the running instance ignores them anyway,
// and the launch must still reach it.
std::string encode(const SecondLaunch& launch) {
  std::string msg = frame(launch);
  if (msg.size() - 4 <= kMaxMessage) return msg;
  SecondLaunch cut{.args = {}, .cwd = launch.cwd.size() < 4096 ? launch.cwd : std::string()};
  if (!launch.args.empty() && launch.args[0].size() < 4096) cut.args.push_back(launch.args[0]);
  return frame(cut);
}

Result<SecondLaunch> decode(std::string_view body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("args") || !j["args"].is_array() || !j.contains("cwd") ||
      !j["cwd"].is_string())
    return fail("malformed message");
  SecondLaunch launch;
  for (const auto& a : j["args"]) {
    if (!a.is_string()) return fail("malformed message");
    launch.args.push_back(a.get<std::string>());
  }
  launch.cwd = j["cwd"].get<std::string>();
  return launch;
}

// One connected launch being read. Each has its own deadline, so a slow or silent peer
// never holds up the next one.
struct Peer {
  Fd fd;
  Clock::time_point deadline;
  std::string data;  // what arrived so far: the length, then the body

  // Reads what is there; a complete message, or nothing yet. Fails when the peer is done for.
  Result<std::optional<SecondLaunch>> read_some() {
    char chunk[16384];
    ssize_t n = ::recv(fd.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return std::optional<SecondLaunch>();
    if (n < 0) return fail(sys_error(errno));
    if (n == 0) return fail("connection closed");
    data.append(chunk, static_cast<size_t>(n));
    if (data.size() < 4) return std::optional<SecondLaunch>();
    auto head = reinterpret_cast<const unsigned char*>(data.data());
    std::uint32_t len = std::uint32_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
    if (len > kMaxMessage) return fail("message too long");
    if (data.size() < 4 + size_t(len)) return std::optional<SecondLaunch>();
    auto launch = decode(std::string_view(data).substr(4, len));
    if (!launch) return fail(launch.error());
    return std::optional<SecondLaunch>(std::move(*launch));
  }
};

// One folder of the guard: its lock, held, and the socket listened on beside it.
struct Held {
  Fd lock, listener;
  fs::path socket;
};

class UnixGuard : public Guard {
 public:
  UnixGuard(std::vector<Held> held, Fd wake, OnSecond on_second)
      : held_(std::move(held)), wake_(std::move(wake)), on_second_(std::move(on_second)),
        thread_([this] { loop(); }) {}

  ~UnixGuard() override {
    std::uint64_t one = 1;
    (void)!::write(wake_.fd, &one, sizeof(one));
    thread_.join();
    // The sockets go while the locks are still held, so a newcomer never loses its own.
    for (const Held& h : held_) ::unlink(h.socket.c_str());
  }

 private:
  static constexpr size_t kMaxPeers = 64;

  void loop() {
    for (;;) {
      std::vector<pollfd> p = {{wake_.fd, POLLIN, 0}};
      for (const Held& h : held_) p.push_back({h.listener.fd, POLLIN, 0});
      const size_t first_peer = p.size();
      for (const Peer& peer : peers_) p.push_back({peer.fd.fd, POLLIN, 0});
      if (::poll(p.data(), p.size(), next_timeout_ms()) < 0 && errno != EINTR) return;
      if (p[0].revents) return;
      // Peers first: accepting may add to the list that the poll results index.
      for (size_t i = peers_.size(); i-- > 0;)
        if (p[first_peer + i].revents) serve(i);
      drop_expired();
      for (size_t i = 0; i < held_.size(); ++i)
        if (p[1 + i].revents & POLLIN) accept_peer(held_[i].listener.fd);
    }
  }

  int next_timeout_ms() const {
    if (peers_.empty()) return -1;
    auto first = peers_.front().deadline;
    for (const Peer& peer : peers_) first = std::min(first, peer.deadline);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, kIoTimeoutMs));
  }

  void accept_peer(int listener) {
    Fd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (client.fd < 0 || !peer_is_us(client.fd) || peers_.size() >= kMaxPeers) return;
    peers_.push_back(Peer{std::move(client), Clock::now() + std::chrono::milliseconds(kIoTimeoutMs), {}});
  }

  void serve(size_t i) {
    auto got = peers_[i].read_some();
    if (got && !*got) return;
    Peer peer = std::move(peers_[i]);
    peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
    // The acknowledgement is one byte into an empty socket buffer: it never blocks.
    if (!got || ::send(peer.fd.fd, &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return;
    peer.fd = Fd();
    if (on_second_) on_second_(std::move(**got));
  }

  void drop_expired() {
    auto now = Clock::now();
    std::erase_if(peers_, [now](const Peer& peer) { return peer.deadline <= now; });
  }

  std::vector<Held> held_;
  Fd wake_;
  OnSecond on_second_;
  std::vector<Peer> peers_;  // the listener thread's alone
  std::thread thread_;
};

Result<Fd> listen_on(const fs::path& socket) {
  auto addr = socket_address(socket);
  if (!addr) return fail(addr.error());
  ::unlink(socket.c_str());  // a crashed instance's leftover; we hold the lock
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0 || ::bind(fd.fd, reinterpret_cast<sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
      ::listen(fd.fd, 8) != 0)
    return fail(tw::format("cannot listen on {}: {}", socket.string(), sys_error(errno)));
  return fd;
}

Result<std::unique_ptr<Guard>> listen_as_first(std::vector<Fd> locks, const std::vector<fs::path>& dirs,
                                               OnSecond on_second) {
  std::vector<Held> held;
  for (size_t i = 0; i < dirs.size(); ++i) {
    const fs::path socket = dirs[i] / "socket";
    auto listener = listen_on(socket);
    if (!listener) {
      for (const Held& h : held) ::unlink(h.socket.c_str());
      return fail(listener.error());
    }
    held.push_back({std::move(locks[i]), std::move(*listener), socket});
  }
  Fd wake(::eventfd(0, EFD_CLOEXEC));
  if (wake.fd < 0) return fail(tw::format("eventfd: {}", sys_error(errno)));
  return std::unique_ptr<Guard>(std::make_unique<UnixGuard>(std::move(held), std::move(wake), std::move(on_second)));
}

Result<void> hand_over(const fs::path& socket, const SecondLaunch& launch) {
  auto addr = socket_address(socket);
  if (!addr) return fail(addr.error());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0 || ::connect(fd.fd, reinterpret_cast<sockaddr*>(&*addr), sizeof(*addr)) != 0)
    return fail(tw::format("cannot connect to {}: {}", socket.string(), sys_error(errno)));
  if (!peer_is_us(fd.fd)) return fail("the running instance belongs to another user");
  std::string msg = encode(launch);
  if (auto r = send_all(fd.fd, msg.data(), msg.size()); !r) return r;
  char ack = 0;
  if (auto r = recv_all(fd.fd, &ack, 1); !r) return r;
  if (ack != kAck) return fail("unexpected answer");
  return {};
}

SecondLaunch this_launch() {
  SecondLaunch launch;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(in), {}};
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    launch.args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::error_code ec;
  launch.cwd = fs::current_path(ec).string();
  return launch;
}

}  // namespace

Result<Acquired> acquire(std::string_view app_id, OnSecond on_second) {
  if (app_id.empty() || app_id.find('/') != std::string_view::npos)
    return fail(tw::format("invalid application id {}", app_id));
  auto dirs = private_dirs(app_id);
  if (!dirs) return fail(dirs.error());
  std::vector<Fd> locks;
  for (const fs::path& dir : *dirs) {
    const fs::path lock_path = dir / "lock";
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.fd < 0) return fail(tw::format("cannot open {}: {}", lock_path.string(), sys_error(errno)));
    locks.push_back(std::move(lock));
  }
  const SecondLaunch launch = this_launch();
  const auto deadline = Clock::now() + kHandOverFor;
  std::string last = "no answer";
  fs::path held_path;
  // The first instance may be between taking its locks and listening, or just ending.
  // Every lock is taken, in order, or the launch goes to the holder of the first one that
  // is held; a lock taken before that one is let go again.
  while (Clock::now() < deadline) {
    size_t taken = 0;
    for (; taken < locks.size(); ++taken) {
      if (::flock(locks[taken].fd, LOCK_EX | LOCK_NB) == 0) continue;
      if (errno != EWOULDBLOCK && errno != EINTR)
        return fail(tw::format("cannot lock {}: {}", ((*dirs)[taken] / "lock").string(), sys_error(errno)));
      break;
    }
    if (taken == locks.size()) {
      auto guard = listen_as_first(std::move(locks), *dirs, std::move(on_second));
      if (!guard) return fail(guard.error());
      return Acquired{std::move(*guard), std::nullopt};
    }
    for (size_t i = 0; i < taken; ++i) ::flock(locks[i].fd, LOCK_UN);
    held_path = (*dirs)[taken] / "lock";
    auto sent = hand_over((*dirs)[taken] / "socket", launch);
    if (sent) return Acquired{};
    last = sent.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Acquired{.guard = nullptr,
                  .not_taken = tw::format("another instance holds {} but did not take this launch: {}",
                                          held_path.string(), last)};
}

}  // namespace tw::instance
