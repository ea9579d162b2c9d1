// One instance, whatever the second launch carries or meets on the way: over-long
// arguments, a runtime folder that is not there or that appeared after the first launch,
// a slow peer on the guard's socket, or a launch while the first is still starting.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <gtest/gtest.h>

#include "shell/fixture.h"

namespace tw::shell::testing {
namespace {

// Keeps a connection to the guard's socket and sends one byte a second, as a peer that
// has hung mid-message would; the bytes announce a message far longer than it ever sends.
class SlowPeer {
 public:
  explicit SlowPeer(const fs::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    thread_ = std::thread([this] {
      const char bytes[] = {0, 0, 0, 100, '{'};
      for (std::size_t i = 0; !stop_; i = (i + 1) % sizeof bytes) {
        (void)!::send(fd_, &bytes[i], 1, MSG_NOSIGNAL);
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, 1s, [this] { return stop_.load(); });
      }
    });
  }
  ~SlowPeer() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    ::close(fd_);
  }
  bool connected() const { return connected_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;
};

class GuardTest : public ::testing::Test {
 protected:
  GuardTest() { home.write_config(onboarded()); }

  // The first instance stays alone: the second ends, one tray, one speech server.
  void expect_one_instance(App& first, App& second) {
    auto status = second.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << "the second launch runs as an instance of its own";
    EXPECT_FALSE(second.has_line(kReadyLine));
    EXPECT_TRUE(first.running());
    EXPECT_EQ(Tray::count_of(first.pid()), 1);
    EXPECT_EQ(Tray::count_of(second.pid()), 0);
    EXPECT_EQ(processes_running(server.program()).size(), 1u) << "one speech server, the first's";
  }

  Home home;
  TempDir tmp{"tw-shell-tmp"};
  SpeechServer server = SpeechServer::sphinx();
  XProbe x;
};

TEST_F(GuardTest, EveryTriggerOfAFailedHandOverStillLeavesOneInstance) {
  struct Case {
    const char* name;
    EnvChanges env;                 // both launches
    std::vector<std::string> args;  // the second launch
    bool slow_peer;
    bool shows_hub;  // the launch reaches the first instance
    std::optional<fs::path> appears{};  // a folder made between the two launches
  };
  const std::string long_arg(120 * 1024, 'x');
  const std::vector<std::string> over_cap(10, long_arg);  // 1.2 MB, over the 1 MiB message cap
  const Case cases[] = {
      {"arguments over the message cap", {}, over_cap, false, true},
      {"runtime folder missing",
       {{"XDG_RUNTIME_DIR", (tmp / "missing").string()}, {"TMPDIR", tmp.path().string()}},
       {},
       false,
       true},
      {"a slow peer on the socket", {}, {}, true, true},
      {"runtime folder made between the launches",
       {{"XDG_RUNTIME_DIR", (tmp / "late").string()}, {"TMPDIR", tmp.path().string()}},
       {},
       false,
       true,
       tmp / "late"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App first(home, &server, {.env = c.env});
    ASSERT_TRUE(first.wait_for_line(kReadyLine));
    auto tray = tray_of(first);
    ASSERT_TRUE(tray.has_value());
    ASSERT_TRUE(settled_server(first, server, *tray).has_value());
    auto hub = x.find(first.pid(), kHubTitle);
    ASSERT_TRUE(hub.has_value());

    std::optional<SlowPeer> peer;
    if (c.slow_peer) {
      peer.emplace(home.runtime_dir() / "tavlo-whisper" / "socket");
      ASSERT_TRUE(peer->connected());
    }
    if (c.appears) {
      fs::create_directory(*c.appears);
      fs::permissions(*c.appears, fs::perms::owner_all);
    }
    App second(home, &server, {.args = c.args, .env = c.env});
    expect_one_instance(first, second);
    if (c.shows_hub) {
      EXPECT_TRUE(eventually([&] { return x.viewable(*hub); })) << "the launch showed no hub";
      EXPECT_TRUE(second.wait_exit()->success());
    }
  }
}

// A launcher clicked twice in quick succession: the second launch reaches the first while
// it is still starting, and its hub shows once it runs.
TEST_F(GuardTest, ASecondLaunchDuringTheStartShowsTheHub) {
  App first(home, &server);
  std::this_thread::sleep_until(first.spawned_at() + 50ms);
  App second(home, &server);
  auto status = second.wait_exit(20s);
  // Whichever took the lock first is the instance; the other one hands over and ends.
  App* instance = &first;
  if (!status) {
    ASSERT_TRUE(first.wait_exit(20s).has_value()) << "two instances";
    instance = &second;
  }
  ASSERT_TRUE(instance->wait_for_line(kReadyLine));
  auto hub = x.find(instance->pid(), kHubTitle);
  ASSERT_TRUE(hub.has_value());
  EXPECT_TRUE(eventually([&] { return x.viewable(*hub); })) << "the early launch was dropped";
  EXPECT_EQ(Tray::count_of(instance->pid()), 1);
}

}  // namespace
}  // namespace tw::shell::testing
