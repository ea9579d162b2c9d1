// The carried front end on the desktop: the test page of the real build, with the page-side
// bridge of the front end, calling the core and listening to its events.

#include <gtest/gtest.h>

#include "assets/assets.h"
#include "platform/gtk_support.h"

namespace tw::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The carried test page in a window of its own, once it has said it is ready.
void open_harness(DesktopRig& rig) {
  platform::WindowSpec spec = hub_spec("harness");
  spec.page = "harness.html";
  rig.open(spec, "harness_ready");
  rig.calls("harness_ready")[0]->reply(ordered_json());
}

TEST(GtkHarnessTest, TheFrontEndsBridgeCallsAndListensThroughTheDesktop) {
  DesktopRig rig(assets::serve);
  open_harness(rig);

  ASSERT_TRUE(rig.script("harness", R"(
    const h = window.twHarness;
    h.listen('ping', e => h.invoke('pinged', {payload: e.payload}));
    for (const cmd of ['good', 'bad'])
      h.invoke(cmd, {n: 1}).then(v => h.invoke('resolved', {cmd, v}), e => h.invoke('rejected', {cmd, e}));
    0)"));
  ASSERT_TRUE(rig.wait_calls("bad", 1));
  EXPECT_EQ(rig.calls("good")[0]->call.args, json::parse(R"({"n":1})"));
  rig.calls("good")[0]->reply(ordered_json::parse(R"({"b":2,"a":[1]})"));
  rig.calls("bad")[0]->reply(Failure("the model is not downloaded"));
  ASSERT_TRUE(rig.desktop->emit_to_pages("ping", R"({"state":"listening"})"));

  ASSERT_TRUE(rig.wait_calls("resolved", 1) && rig.wait_calls("rejected", 1) && rig.wait_calls("pinged", 1));
  EXPECT_EQ(rig.calls("resolved")[0]->call.args, json::parse(R"({"cmd":"good","v":{"b":2,"a":[1]}})"));
  EXPECT_EQ(rig.calls("rejected")[0]->call.args,
            json::parse(R"({"cmd":"bad","e":"the model is not downloaded"})"));
  EXPECT_EQ(rig.calls("pinged")[0]->call.args, json::parse(R"({"payload":{"state":"listening"}})"));
}

// Through the front end's own bridge: a listening page gets every event in order, one that
// stopped gets none, whether the events come from the main thread or another.
TEST(GtkHarnessTest, TheFrontEndsBridgeHearsEventsOnlyWhileItListens) {
  DesktopRig rig(assets::serve);
  open_harness(rig);
  auto listening = [&](const std::string& name) {
    const std::size_t before = rig.calls("listening").size();
    ASSERT_TRUE(rig.script("harness", "window.twHarness.listen('" + name + "', e => window.twHarness.invoke('" + name +
                                          "', e.payload)).then(stop => { window.stop_" + name +
                                          " = stop; window.twHarness.invoke('listening'); }); 0"));
    ASSERT_TRUE(rig.wait_calls("listening", before + 1));
  };
  auto emit = [&](int from, int to) {
    for (int n = from; n < to; ++n) ASSERT_TRUE(rig.desktop->emit_to_pages("seq", json{{"n", n}}.dump()));
  };
  listening("seq");
  off_main([&] {
    emit(0, 20);
    return 0;
  });
  ASSERT_TRUE(rig.wait_calls("seq", 20));
  emit(20, 40);
  ASSERT_TRUE(rig.wait_calls("seq", 40));
  auto seq = rig.calls("seq");
  for (int n = 0; n < 40; ++n) EXPECT_EQ(seq[n]->call.args["n"], n);

  ASSERT_TRUE(rig.script("harness", "window.stop_seq(); 0"));
  listening("sentinel");
  emit(40, 50);
  ASSERT_TRUE(rig.desktop->emit_to_pages("sentinel", "{}"));
  ASSERT_TRUE(rig.wait_calls("sentinel", 1));
  EXPECT_EQ(rig.calls("seq").size(), 40u);
}

}  // namespace
}  // namespace tw::testing
