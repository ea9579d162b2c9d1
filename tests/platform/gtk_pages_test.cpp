// The pages of the desktop: served over tw://localhost, kept on it, and the IPC protocol
// between them and the core, with real webviews on the test desktop.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <thread>

#include "fakes/local_server.h"
#include "platform/gtk_support.h"

namespace tw::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class GtkPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { rig.open(hub_spec("hub")); }
  // What the page's bridge reported for the call of `id`.
  const json* settled(int id) {
    for (auto* c : rig.calls("settled"))
      if (c->call.args["id"] == id) return &c->call.args;
    return nullptr;
  }
  DesktopRig rig;
};

TEST_F(GtkPagesTest, ModuleScriptLoadsFromTheApplicationsOrigin) {
  auto loaded = rig.calls("loaded", "hub");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->call.args["origin"], "tw://localhost");
  EXPECT_EQ(loaded[0]->call.args["href"], "tw://localhost/index.html");
  ASSERT_TRUE(pump_until([&] { return rig.seen.loads.size() >= 2; }));
  EXPECT_EQ(rig.seen.loads[0].kind, platform::PageLoadKind::Started);
  EXPECT_EQ(rig.seen.loads[1].kind, platform::PageLoadKind::Finished);
  for (const auto& load : rig.seen.loads) {
    EXPECT_EQ(load.window, "hub");
    EXPECT_EQ(load.url, "tw://localhost/index.html");
  }
}

TEST_F(GtkPagesTest, ServesCarriedFilesWithTheirTypeAndAnswers404Otherwise) {
  struct Case {
    const char* path;
    int status;
    const char* type;
  } cases[] = {
      {"/assets/bridge.js", 200, "text/javascript"},
      {"/plain.html", 200, "text/html"},
      {"/assets/missing.js", 404, "text/plain"},
      {"/", 404, "text/plain"},
      {"tw://elsewhere/plain.html", 0, "TypeError: Load failed"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(rig.script("hub", std::string("fetch('") + c.path +
                                      "').then(r => twCall('fetched', {status: r.status, type: r.headers.get('content-type')}),"
                                      " e => twCall('fetched', {error: String(e)})); 0"));
  }
  ASSERT_TRUE(rig.wait_calls("fetched", std::size(cases)));
  // The answers may settle in any order; match them as a multiset.
  std::multiset<std::pair<int, std::string>> want, got;
  for (const auto& c : cases) want.insert({c.status, c.type});
  for (auto* c : rig.calls("fetched")) {
    const auto& a = c->call.args;
    got.insert({a.value("status", 0), a.value("type", a.value("error", a.dump()))});
  }
  EXPECT_EQ(got, want);
}

TEST_F(GtkPagesTest, RepliesSettleThePagesCallsFromAnyThread) {
  ASSERT_TRUE(rig.script("hub", "twCall('echo', {text: 'hi', n: [1, 2]}); twCall('refuse'); twCall('bare');"
                                 "twCall('now:sync', {at: 'once'}); 0"));
  ASSERT_TRUE(rig.wait_calls("bare", 1));
  auto echo = rig.calls("echo")[0], refuse = rig.calls("refuse")[0], bare = rig.calls("bare")[0];
  EXPECT_EQ(echo->call.window, "hub");
  EXPECT_EQ(echo->call.args, json::parse(R"({"text":"hi","n":[1,2]})"));
  EXPECT_EQ(bare->call.args, json::object()) << "absent arguments are an empty object";

  ordered_json value = ordered_json::parse(R"({"z":1,"a":"ünï \"q\" </script>","list":[true,null]})");
  echo->reply(value);
  std::thread([&] { refuse->reply(Failure("refused: \"why\"\n\u2028 ok")); }).join();
  bare->reply(ordered_json());
  ASSERT_TRUE(rig.wait_calls("settled", 4));
  ASSERT_TRUE(settled(1) && settled(2) && settled(3) && settled(4));
  EXPECT_EQ((*settled(4))["value"], json::parse(R"({"at":"once"})")) << "answered inside the handler";
  EXPECT_EQ((*settled(1))["ok"], true);
  EXPECT_EQ((*settled(1))["value"].dump(), json::parse(value.dump()).dump());
  EXPECT_EQ((*settled(2))["ok"], false);
  EXPECT_EQ((*settled(2))["value"], "refused: \"why\"\n\u2028 ok") << "the rejection text is unchanged";
  EXPECT_EQ((*settled(3))["value"], nullptr);
}

TEST_F(GtkPagesTest, MessagesNotShapedAsCallsAreIgnored) {
  const char* bad[] = {"'text'", "42", "[1]", "{cmd: 'x'}", "{id: 'one', cmd: 'x'}", "{id: 1.5, cmd: 'x'}",
                       "{id: 1, cmd: 7}", "{id: 1}", "null"};
  std::string js;
  for (const char* b : bad) js += std::string("window.webkit.messageHandlers.tw.postMessage(") + b + ");";
  // Messages of one page arrive in order: once the last one is in, every earlier one was.
  js += "twCall('sentinel'); 0";
  std::size_t before = rig.seen.calls.size();
  ASSERT_TRUE(rig.script("hub", js));
  ASSERT_TRUE(rig.wait_calls("sentinel", 1));
  EXPECT_EQ(rig.seen.calls.size(), before + 1);
}

// A call whose message is not JSON (a lone surrogate in a string) still settles, with a
// rejection of ours.
TEST_F(GtkPagesTest, CallsThatCannotBeReadAreRejected) {
  ASSERT_TRUE(rig.script("hub", "twCall('lone', {text: 'a\\udc00b'}); twCall('sentinel'); 0"));
  ASSERT_TRUE(rig.wait_calls("sentinel", 1));
  EXPECT_TRUE(rig.calls("lone").empty()) << "it reached the core as a call";
  ASSERT_TRUE(rig.wait_calls("settled", 1)) << "the call stays pending";
  ASSERT_NE(settled(1), nullptr);
  EXPECT_EQ((*settled(1))["ok"], false);
  EXPECT_EQ((*settled(1))["value"], "cannot read the call: it is not valid JSON");
}

// A page of any other origin may post to the handler, but nothing reaches the core. The
// script's value comes back over the same channel after the message it posted, so by then
// a message that was let through would have arrived (the own page shows it does).
TEST_F(GtkPagesTest, PagesOfOtherOriginsGetNoHearing) {
  LocalServer http([](httplib::Server& s) {
    s.set_keep_alive_max_count(1);  // the webview's idle connection would hold up the stop
    s.Get("/page.html", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<!doctype html><title>http page</title>", "text/html");
    });
  });
  TempDir dir("tw-gtk-file-page");
  std::ofstream(dir / "page.html") << "<!doctype html><title>file page</title>";
  const std::string post = "window.webkit.messageHandlers.tw.postMessage({id: 5, cmd: 'foreign', args: {}}); 'posted'";

  struct Case {
    std::string uri;
    std::size_t heard;
  } cases[] = {{"tw://localhost/plain.html", 1}, {http.url("/page.html"), 0}, {"file://" + (dir / "page.html").string(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    std::size_t before = rig.calls("foreign").size();
    ASSERT_TRUE(platform::testing::load_foreign_uri(*rig.desktop, "hub", c.uri));
    ASSERT_TRUE(pump_until([&] {
      return !rig.seen.loads.empty() && rig.seen.loads.back().kind == platform::PageLoadKind::Finished &&
             rig.seen.loads.back().url == c.uri;
    }));
    EXPECT_EQ(rig.script("hub", post), Result<std::string>("\"posted\""));
    if (c.heard) rig.wait_calls("foreign", before + c.heard);
    EXPECT_EQ(rig.calls("foreign").size(), before + c.heard);
  }
}

// Only the top frame has the bridge: a child frame, even of our own origin, posts into
// nothing, while the top frame's calls keep arriving (they arrive in order, so the
// sentinel shows the child's message would have been in).
TEST_F(GtkPagesTest, AChildFrameGetsNoHearing) {
  ASSERT_TRUE(rig.script("hub", "const f = document.createElement('iframe'); f.src = 'tw://localhost/plain.html';"
                                 "f.onload = () => twCall('framed'); document.body.appendChild(f); 0"));
  ASSERT_TRUE(rig.wait_calls("framed", 1));
  // Directly, and through the getter the handlers' prototype had.
  const std::string posts =
      "try { window.webkit.messageHandlers.tw.postMessage({id: 7, cmd: 'from-child', args: {}}); } catch (e) {}"
      "try { const get = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(window.webkit), 'messageHandlers').get;"
      " get.call(window.webkit).tw.postMessage({id: 8, cmd: 'from-child', args: {}}); } catch (e) {}";
  EXPECT_TRUE(rig.script("hub", "const d = frames[0].document, s = d.createElement('script');"
                                "s.textContent = " + json(posts).dump() + "; d.body.appendChild(s);"
                                "twCall('sentinel'); 0"));
  ASSERT_TRUE(rig.wait_calls("sentinel", 1));
  EXPECT_TRUE(rig.calls("from-child").empty());
}

TEST_F(GtkPagesTest, PagesNeverLeaveTheApplication) {
  std::atomic<int> requests = 0;
  LocalServer http([&](httplib::Server& s) {
    s.set_keep_alive_max_count(1);
    s.Get("/away.html", [&](const httplib::Request&, httplib::Response& r) {
      ++requests;
      r.set_content("<title>away</title>", "text/html");
    });
  });
  std::string away = http.url("/away.html");
  ASSERT_TRUE(rig.script("hub", "window.open('" + away + "'); location.href = '" + away + "'; 0"));
  // A navigation inside the application still goes through, after the refused ones.
  ASSERT_TRUE(rig.script("hub", "setTimeout(() => { location.href = 'tw://localhost/index.html?again'; }, 50); 0"));
  ASSERT_TRUE(rig.wait_calls("loaded", 2));
  EXPECT_EQ(rig.calls("loaded")[1]->call.args["href"], "tw://localhost/index.html?again");
  EXPECT_EQ(requests, 0);
}

// Links a page opens in a new window: the web ones go to the user's browser (here the
// run's stand-in), every other scheme is refused, and the window stays on its page.
TEST_F(GtkPagesTest, WebLinksForANewWindowOpenInTheBrowser) {
  const std::vector<std::string> opened = {"https://example.invalid/releases?v=0.1.11#top", "http://example.invalid/a b"};
  const std::vector<std::string> refused = {"file:///etc/hostname", "mailto:someone@example.invalid",
                                            "tw://localhost/plain.html", "javascript:twCall('ran')",
                                            "data:text/html,<title>data</title>", "ftp://example.invalid/x", "about:blank"};
  std::string js = "const follow = (href) => { const a = document.createElement('a'); a.href = href; "
                   "a.target = '_blank'; document.body.append(a); a.click(); a.remove(); };";
  for (const auto& uri : refused) js += "follow(" + json(uri).dump() + ");";
  for (const auto& uri : opened) js += "follow(" + json(uri).dump() + ");";
  const std::size_t loads = rig.seen.loads.size(), earlier = opened_in_browser().size();
  ASSERT_TRUE(rig.script("hub", js + " 0"));
  ASSERT_TRUE(pump_until([&] { return opened_in_browser().size() >= earlier + opened.size(); }));
  pump_for(300ms);  // a refused link that was let through would have been written down by now
  const auto lines = opened_in_browser();
  std::multiset<std::string> got(lines.begin() + std::ptrdiff_t(earlier), lines.end());
  std::multiset<std::string> want = {"https://example.invalid/releases?v=0.1.11#top", "http://example.invalid/a%20b"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(rig.script("hub", "location.href"), Result<std::string>("\"tw://localhost/index.html\""));
  EXPECT_EQ(rig.seen.loads.size(), loads) << "the window itself went nowhere";
  EXPECT_TRUE(rig.calls("ran").empty());
}

// The page's confirm() is one of our dialogs, over its window, and the page gets the answer.
TEST_F(GtkPagesTest, ConfirmationsAskInADialogOfOurs) {
  auto find_dialog = []() -> GtkWidget* {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next)
      if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) found = GTK_WIDGET(it->data);
    g_list_free(all);
    return found;
  };
  struct Case {
    int response;
    bool confirmed;
  } cases[] = {{GTK_RESPONSE_OK, true}, {GTK_RESPONSE_CANCEL, false}, {GTK_RESPONSE_DELETE_EVENT, false}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(rig.script("hub", "setTimeout(() => twCall('confirmed', {value: confirm('Delete all transcript "
                                  "history? This cannot be undone.')})); 0"));
    GtkWidget* box = nullptr;
    ASSERT_TRUE(pump_until([&] { return (box = find_dialog()) != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Tavlo Vadader");
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    EXPECT_STREQ(text, "Delete all transcript history? This cannot be undone.");
    g_free(text);
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(box));
    EXPECT_STREQ(parent ? gtk_window_get_title(parent) : "", "tw-test hub");
    gtk_dialog_response(GTK_DIALOG(box), cases[i].response);
    ASSERT_TRUE(rig.wait_calls("confirmed", i + 1));
    EXPECT_EQ(rig.calls("confirmed")[i]->call.args["value"], cases[i].confirmed);
    EXPECT_EQ(find_dialog(), nullptr);
  }
}

// Events go only to pages that listen to their name: listening starts with a notice the
// core answers, and lasts until an unlisten notice or until the page loads anew.
class GtkPageEventsTest : public GtkPagesTest {
 protected:
  // Sends the page's listen notice for `name` and waits for the core's answer to it.
  void listen(const char* window, const std::string& name) {
    auto id = rig.script(window, "twListen(" + json(name).dump() + ")");
    ASSERT_TRUE(id);
    const int n = std::stoi(*id);
    ASSERT_TRUE(pump_until([&] {
      for (auto* c : rig.calls("listening", window))
        if (c->call.args["id"] == n) return true;
      return false;
    }));
  }
  // The names of the events the page got, in order.
  std::vector<std::string> heard(const char* window) {
    std::vector<std::string> names;
    for (auto* c : rig.calls("event", window)) names.push_back(c->call.args["name"]);
    return names;
  }
  // Emits `names` in order from the main thread, then a sentinel that `window` listens to:
  // once it arrived, every earlier event that was sent to that page has too.
  void emit_then_sentinel(std::initializer_list<const char*> names, const char* window) {
    auto sentinels = [&] {
      auto h = heard(window);
      return std::count(h.begin(), h.end(), "sentinel");
    };
    const auto before = sentinels();
    for (const char* n : names) ASSERT_TRUE(rig.desktop->emit_to_pages(n, "{}"));
    ASSERT_TRUE(rig.desktop->emit_to_pages("sentinel", "{}"));
    ASSERT_TRUE(pump_until([&] { return sentinels() > before; }));
  }
};

TEST_F(GtkPageEventsTest, EventsReachEveryListeningPageInEachThreadsOrder) {
  rig.open(pill_spec("pill"));
  for (const char* window : {"hub", "pill"}) listen(window, "seq");
  constexpr int N = 40;
  auto emit_all = [&](int thread) {
    for (int i = 0; i < N; ++i)
      ASSERT_TRUE(rig.desktop->emit_to_pages("seq", json{{"thread", thread}, {"n", i}}.dump()));
  };
  off_main([&] {
    std::thread a(emit_all, 1), b(emit_all, 2);
    a.join();
    b.join();
    return 0;
  });
  emit_all(0);
  for (const char* window : {"hub", "pill"}) {
    SCOPED_TRACE(window);
    ASSERT_TRUE(rig.wait_calls("event", 3 * N, window));
    std::map<int, std::vector<int>> order;
    for (auto* c : rig.calls("event", window)) {
      EXPECT_EQ(c->call.args["name"], "seq");
      order[c->call.args["payload"]["thread"].get<int>()].push_back(c->call.args["payload"]["n"].get<int>());
    }
    std::vector<int> expected(N);
    std::iota(expected.begin(), expected.end(), 0);
    for (int t : {0, 1, 2}) EXPECT_EQ(order[t], expected) << "thread " << t;
  }
}

TEST_F(GtkPageEventsTest, OnlyPagesListeningToANameGetItsEvents) {
  rig.open(pill_spec("pill"));
  for (const char* window : {"hub", "pill"}) listen(window, "sentinel");
  listen("pill", "mic:level");
  listen("hub", "pill:state");
  emit_then_sentinel({"mic:level", "pill:state", "nobody", "mic:level"}, "hub");
  ASSERT_TRUE(pump_until([&] { return heard("pill").size() == 3; }));
  EXPECT_EQ(heard("hub"), (std::vector<std::string>{"pill:state", "sentinel"}));
  EXPECT_EQ(heard("pill"), (std::vector<std::string>{"mic:level", "mic:level", "sentinel"}));
}

TEST_F(GtkPageEventsTest, APageThatStoppedListeningGetsNone) {
  listen("hub", "sentinel");
  listen("hub", "mic:level");
  emit_then_sentinel({"mic:level"}, "hub");
  // The notice goes the way of the page's messages, so the core has it before the answer
  // to a listen notice sent after it.
  ASSERT_TRUE(rig.script("hub", "twUnlisten('mic:level'); 0"));
  listen("hub", "other");
  emit_then_sentinel({"mic:level", "other", "mic:level"}, "hub");
  EXPECT_EQ(heard("hub"), (std::vector<std::string>{"mic:level", "sentinel", "other", "sentinel"}));
  // Listening again brings them back.
  listen("hub", "mic:level");
  emit_then_sentinel({"mic:level"}, "hub");
  EXPECT_EQ(heard("hub").size(), 6u);
  EXPECT_EQ(heard("hub")[4], "mic:level");
}

TEST_F(GtkPageEventsTest, APageThatLoadsAnewStartsWithNoListeners) {
  listen("hub", "mic:level");
  ASSERT_TRUE(rig.script("hub", "location.reload(); 0"));
  ASSERT_TRUE(rig.wait_calls("loaded", 2, "hub"));
  // The new document has heard nothing so far; what it hears now is only what it asks for.
  const std::size_t before = rig.calls("event", "hub").size();
  listen("hub", "sentinel");
  emit_then_sentinel({"mic:level"}, "hub");
  auto names = heard("hub");
  EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<long>(before), names.end()),
            std::vector<std::string>{"sentinel"});
}

TEST_F(GtkPageEventsTest, NoticesOfOtherShapesChangeNothing) {
  listen("hub", "sentinel");
  ASSERT_TRUE(rig.script("hub", "const h = window.webkit.messageHandlers.tw;"
                                "h.postMessage({listen: 7, id: 1}); h.postMessage({unlisten: ['sentinel']});"
                                "h.postMessage({unlisten: 'never-listened'}); 0"));
  emit_then_sentinel({"7"}, "hub");
  EXPECT_EQ(heard("hub"), std::vector<std::string>{"sentinel"});
}

}  // namespace
}  // namespace tw::testing
