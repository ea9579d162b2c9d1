// The carried front end on the desktop: the test page of the real build, with the page-side
// bridge of the front end, calling the core and listening to its events.

#include <gtest/gtest.h>

#include "assets/assets.h"
#include "platform/gtk_support.h"

namespace tw::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(GtkHarnessTest, TheFrontEndsBridgeCallsAndListensThroughTheDesktop) {
  DesktopRig rig(assets::serve);
  platform::WindowSpec spec = hub_spec("harness");
  spec.page = "harness.html";
  rig.open(spec, "harness_ready");
  rig.calls("harness_ready")[0]->reply(ordered_json());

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

}  // namespace
}  // namespace tw::testing
