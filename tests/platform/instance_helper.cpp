// A tiny stand-in for the application, for the guard and autostart tests:
//   hold <app_id> [--cwd DIR] [--as-nobody] [args...]   take the guard or hand over
//   raw-connect <socket> --as-nobody                      send a launch straight to a socket
//   slow-connect <socket>                                 connect, then send a byte a second
//   autostart enable|disable                              run the XDG autostart backend
// Answers go to standard output, one line each.

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/autostart.h"
#include "platform/single_instance.h"

namespace {

void say(const std::string& line) {
  std::string out = line + "\n";
  (void)!::write(1, out.data(), out.size());
}

bool become_nobody() {
  const passwd* pw = ::getpwnam("nobody");
  return pw && ::setgroups(0, nullptr) == 0 && ::setgid(pw->pw_gid) == 0 && ::setuid(pw->pw_uid) == 0;
}

int hold(int argc, char** argv) {
  for (int i = 3; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--cwd" && i + 1 < argc && ::chdir(argv[++i]) != 0) return say("error: chdir"), 2;
    if (a == "--as-nobody" && !become_nobody()) return say("error: cannot become nobody"), 2;
  }
  auto got = tw::instance::acquire(argv[2], [](tw::instance::SecondLaunch l) {
    say("second " + nlohmann::json{{"args", l.args}, {"cwd", l.cwd}}.dump());
  });
  if (!got) return say("error: " + got.error()), 2;
  if (got->not_taken) return say("not taken: " + *got->not_taken), 1;
  if (!got->first()) return say("handed over"), 0;
  say("first");
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  got->guard.reset();
  say("released");
  return 0;
}

// Bypasses acquire, as a hostile local user would.
int raw_connect(const char* socket_path) {
  if (!become_nobody()) return say("error: cannot become nobody"), 2;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path, sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return say("no connect"), 3;
  std::string body = R"({"args":["intruder"],"cwd":"/"})";
  std::string msg{0, 0, 0, char(body.size())};
  msg += body;
  (void)!::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
  char ack = 0;
  if (::recv(fd, &ack, 1, 0) == 1) return say("ack"), 0;
  return say("refused"), 3;
}

// A peer of the same user that hangs mid-message: it announces a long message and sends
// one byte of it a second (within the listener's 2 s per read) until it is killed.
int slow_connect(const char* socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path, sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return say("no connect"), 3;
  say("connected");
  const char bytes[] = {0, 0, 0, 100, '{'};
  for (std::size_t i = 0;; i = (i + 1) % sizeof bytes) {
    if (::send(fd, &bytes[i], 1, MSG_NOSIGNAL) != 1) return 0;
    ::sleep(1);
  }
}

int autostart(std::string_view what) {
  auto service = tw::make_xdg_autostart();
  auto r = what == "enable" ? service->enable() : service->disable();
  if (!r) return say("error: " + r.error()), 1;
  return say("ok"), 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && argc > 2) return hold(argc, argv);
  if (mode == "raw-connect" && argc > 2) return raw_connect(argv[2]);
  if (mode == "slow-connect" && argc > 2) return slow_connect(argv[2]);
  if (mode == "autostart" && argc > 2) return autostart(argv[2]);
  say("usage: instance_helper hold|raw-connect|autostart ...");
  return 64;
}
