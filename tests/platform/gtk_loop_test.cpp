// The desktop's main loop: main-thread jobs in order from every thread, the start callback,
// and the one way out for exit() and the termination signals.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "platform/gtk_support.h"
#include "platform/linux/x11_display.h"
#include "platform/process.h"

namespace tw::testing {
namespace {

TEST(GtkLoopTest, MainThreadJobsKeepEachThreadsOrder) {
  DesktopRig rig;
  constexpr int N = 300;
  std::map<int, std::vector<int>> ran;  // touched on the main thread only
  bool off_main_seen = false;
  auto post_all = [&](int thread) {
    for (int i = 0; i < N; ++i) {
      ASSERT_TRUE(rig.desktop->post_main([&, thread, i] {
        off_main_seen |= !rig.desktop->on_main_thread();
        ran[thread].push_back(i);
      }));
    }
  };
  std::thread a(post_all, 1), b(post_all, 2);
  post_all(0);
  a.join();
  b.join();
  ASSERT_TRUE(pump_until([&] { return ran[0].size() + ran[1].size() + ran[2].size() == 3 * N; }));
  std::vector<int> expected(N);
  std::iota(expected.begin(), expected.end(), 0);
  for (int t : {0, 1, 2}) EXPECT_EQ(ran[t], expected) << "thread " << t;
  EXPECT_FALSE(off_main_seen);
  EXPECT_TRUE(rig.desktop->on_main_thread());
  EXPECT_FALSE(off_main([&] { return rig.desktop->on_main_thread(); }));
}

// Each way out ends the loop once through on_exit, with its status; the loop takes no
// work afterwards, and waiting callers are told so instead of hanging.
TEST(GtkLoopTest, ExitAndTerminationSignalsEndTheLoopOnce) {
  struct Case {
    const char* name;
    std::function<void(platform::Desktop&)> end;
    int status;
  } cases[] = {
      {"exit from another thread", [](platform::Desktop& d) { std::thread([&d] { d.exit(7); }).join(); }, 7},
      {"exit twice", [](platform::Desktop& d) { d.exit(3); d.exit(4); }, 3},
      {"SIGTERM", [](platform::Desktop&) { ::kill(::getpid(), SIGTERM); }, 0},
      {"SIGINT", [](platform::Desktop&) { ::kill(::getpid(), SIGINT); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopRig rig;
    auto& window = rig.open(hub_spec("hub"));
    std::vector<std::string> order;
    ASSERT_TRUE(rig.desktop->post_main([&] { order.push_back("job posted before run"); }));
    bool late_job_ran = false;
    rig.seen.exits = 0;
    int status = rig.desktop->run([&] {
      order.push_back("ready");
      c.end(*rig.desktop);
    });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(rig.seen.exits, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"ready", "job posted before run"}));

    rig.desktop->exit(9);
    EXPECT_EQ(rig.seen.exits, 1);
    auto posted = rig.desktop->post_main([&] { late_job_ran = true; });
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error(), "event loop is gone");
    auto shown = off_main([&] { return window.show(); });
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "event loop is gone");
    pump_until([] { return false; }, 50ms);
    EXPECT_FALSE(late_job_ran);
  }
}

// A thread's own connection (permissions are read on pool threads) that loses its display:
// its calls fail and the thread carries on; the program, its loop and its exit path are
// left alone. The display here is a private X server of the test's, killed under it.
TEST(GtkLoopTest, AThreadsOwnConnectionLosingItsDisplayEndsNothing) {
  auto xvfb = proc::spawn({"Xvfb", {"-displayfd", "1", "-nolisten", "tcp"}, {}, proc::Stdio::Null,
                           proc::Stdio::Pipe, proc::Stdio::Null});
  ASSERT_TRUE(xvfb) << xvfb.error();
  std::string number;
  {
    int fd = xvfb->take_stdout();
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') number += c;
    ::close(fd);
  }
  ASSERT_FALSE(number.empty()) << "the private X server gave no display number";
  DesktopRig rig;
  rig.seen.exits = 0;
  bool opened = false, carried_on = false;
  int status = rig.desktop->run([&] {
    std::thread([&] {
      Display* dpy = platform::x11::open_own_display((":" + number).c_str());
      opened = dpy != nullptr;
      xvfb->kill_and_wait();
      if (dpy) {
        XSync(dpy, False);
        XCloseDisplay(dpy);
      }
      carried_on = true;
    }).join();
    rig.desktop->exit(5);
  });
  xvfb->kill_and_wait();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(carried_on);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(rig.seen.exits, 1) << "only the exit asked for";
}

}  // namespace
}  // namespace tw::testing
