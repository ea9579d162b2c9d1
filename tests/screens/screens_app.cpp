// The real application, photographed: a thread of this program walks its windows through
// the screens of the tour (the wizard's steps by their stored progress and a reload, the
// hub's pages after the wizard's own "Finish" by "hub:navigate", the pill's states by the
// events its page hears), waits until each screen shows its texts and has painted, saves
// the window's pixels as "<TW_SCREENS_OUT>/<name>.png" and what the page held then in
// "report.json", prints "screens: done" and ends the application.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/run.h"
#include "common/format.h"
#include "config/config.h"
#include "harness/page_driver.h"
#include "history/history.h"
#include "models/models.h"
#include "screens/capture.h"
#include "screens/shots.h"

namespace tw::screens {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kHubTitle = "Tavlo Vadader";
constexpr const char* kPillTitle = "Tavlo Vadader Pill";
constexpr int kHubWidth = 920, kHubHeight = 640;

// What the page shows, read right after its shot.
constexpr const char* kPageState = R"(JSON.stringify({
  text: document.body ? document.body.innerText.replace(/\s+/g, " ").trim() : "",
  headings: [...document.querySelectorAll("h1")].map(h => h.textContent.trim()),
  fatal: !!document.getElementById("tw-fatal"),
  pill: (document.querySelector(".pill") || {}).className || null,
  pillChildren: document.querySelector(".pill") ? document.querySelector(".pill").childElementCount : null,
  size: [innerWidth, innerHeight],
  pressable: [...document.querySelectorAll(".wz-nav button")].map(b => {
    const r = b.getBoundingClientRect(), hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return b.textContent.trim() + (r.top >= 0 && r.bottom <= innerHeight && !!hit && b.contains(hit) ? "" : " hidden");
  }),
  notice: (() => {
    const p = document.querySelector(".pill-error"), g = document.querySelector(".pill-error-glyph"),
          t = document.querySelector(".pill-error-text");
    if (!p || !g || !t) return null;
    const pr = p.getBoundingClientRect();
    return [g.getBoundingClientRect().left - pr.left, pr.right - t.getBoundingClientRect().right];
  })()
}))";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void add_history_rows() {
  config::ConfigState cfg;
  history::HistoryStore store = history::open_history_store(cfg);
  (void)store.insert("meeting moved to thursday at ten", "Meeting moved to Thursday at ten.", "Mail", 2100, "en");
  (void)store.insert("um can you send me the the slides", "Can you send me the slides?", "Chat", 2800, "en");
  (void)store.insert("vi ses i morgen", "Vi ses i morgen.", "Notes", 1500, "no");
}

// A script that is true once every text of the shot is in the page.
std::string texts_shown(const Shot& shot) {
  json texts = json::array();
  for (auto t : shot.texts) texts.push_back(t);
  return format("(() => {{ const t = document.body ? document.body.innerText.replace(/\\s+/g, ' ') : ''; "
                "return {}.every(x => t.includes(x)); }})()",
                texts.dump());
}

// A page that failed shows it at once: no reason to wait for texts that will not come.
constexpr const char* kBroken = "(!!document.getElementById('tw-fatal') || (!!document.body && "
                                "document.body.innerText.includes('hit an error while rendering')))";

std::string ready_script(const Shot& shot) {
  const std::string target = json(shot.target).dump();
  switch (shot.where) {
    case Where::Wizard: return format("window.__twStale !== true && ({} || {})", kBroken, texts_shown(shot));
    case Where::Hub:
      return format("{} || ([...document.querySelectorAll('h1')].some(h => h.textContent.trim() === {}) && {})", kBroken,
                    target, texts_shown(shot));
    case Where::Pill:
      return format("{} || (!!document.querySelector('.pill.pill-' + {}) && {})", kBroken, target, texts_shown(shot));
  }
  return "false";
}

// The shipped model's file moved out of the user's model folder while it lives.
class ModelAside {
 public:
  explicit ModelAside(bool wanted) {
    if (!wanted) return;
    auto dir = models::user_model_dir();
    if (!dir) return;
    file_ = *dir / std::string(models::by_id("base.en-q5")->file_name);
    std::error_code ec;
    fs::rename(file_, aside(), ec);
    if (ec) file_.clear();
  }
  ~ModelAside() {
    std::error_code ec;
    if (!file_.empty()) fs::rename(aside(), file_, ec);
  }
  ModelAside(const ModelAside&) = delete;
  ModelAside& operator=(const ModelAside&) = delete;

 private:
  fs::path aside() const { return fs::path(file_) += ".aside"; }
  fs::path file_;
};

class Tour {
 public:
  explicit Tour(platform::Desktop& desktop) : page_(desktop) {
    if (const char* out = std::getenv("TW_SCREENS_OUT")) out_ = out;
  }

  void all() {
    if (!page_.wait_true("hub", "location.origin === 'tw://localhost' && document.readyState === 'complete'"))
      note("the hub page never loaded");
    // Wholly on the screen, or the server will not read it.
    if (auto* hub = page_.desktop().window("hub")) {
      (void)hub->set_position(20, 20);
      (void)hub->show();
    }
    for (const Shot& shot : tour()) take(shot);
    follow_release_history();
    std::ofstream(out_ / "report.json") << report_.dump(2);
    std::fputs("screens: done\n", stderr);
    std::fflush(stderr);
    page_.desktop().exit(0);
  }

 private:
  void note(const std::string& line) {
    report_["notes"].push_back(line);
    std::fprintf(stderr, "screens: %s\n", line.c_str());
  }

  void take(const Shot& shot) {
    ModelAside aside(shot.model_missing);
    if (shot.model_missing && models::resolve_model_path("base.en-q5")) {
      report_["skipped"][std::string(shot.name)] = "the model is found outside the user's model folder";
      return;
    }
    const bool pill = shot.where == Where::Pill;
    const std::string label = pill ? "pill" : "hub";
    if (shot.width) resize(shot.width, shot.height);
    if (shot.where == Where::Wizard) to_step(shot.step);
    if (shot.where == Where::Hub) to_tab(shot.target);
    if (pill) to_state(shot.target);
    if (!shot.error.empty()) send_error(label, shot);
    if (!page_.wait_true(label, ready_script(shot))) note(format("{}: the screen did not show its texts", shot.name));
    painted(label);
    shoot(shot, label);
    if (shot.width) resize(kHubWidth, kHubHeight);
  }

  // The hub's inner size; waits until the page has been laid out at it.
  void resize(int width, int height) {
    (void)page_.on_main([=]() -> Result<void> {
      if (!resize_toplevel(kHubTitle, width, height)) return fail("no hub window");
      return {};
    });
    if (!page_.wait_true("hub", format("innerWidth === {} && innerHeight === {}", width, height)))
      note(format("the hub was not resized to {}x{}", width, height));
  }

  // Sent until the screen shows it: the page listens only once the step is drawn.
  void send_error(const std::string& label, const Shot& shot) {
    const std::string event = json({{"code", "stt"}, {"message", shot.error}}).dump();
    const std::string shown = format("document.body.innerText.includes({})", json(shot.error).dump());
    (void)page_.wait_true(label, "window.__twStale !== true && document.querySelector('.wz-step-content') !== null");
    for (int i = 0; i < 20; ++i) {
      (void)page_.desktop().emit_to_pages("error", event);
      if (page_.wait_true(label, shown, 500ms)) break;
    }
    // Scrolled to, as a user reads it; the buttons below must stay where they are.
    (void)page_.eval(label, format("[...document.querySelectorAll('[role=alert]')].find(e => e.textContent === {})"
                                   "?.scrollIntoView({{block: 'nearest'}}); true",
                                   json(shot.error).dump()));
  }

  void shoot(const Shot& shot, const std::string& label) {
    const bool pill = shot.where == Where::Pill;
    auto xid = std::make_shared<unsigned long>(0);
    (void)page_.on_main([xid, pill]() -> Result<void> {
      *xid = toplevel_xid(pill ? kPillTitle : kHubTitle);
      return {};
    });
    if (*xid == 0) return note(format("{}: no X window", shot.name));
    auto captured = steady_capture(*xid, out_ / format("{}.png", shot.name));
    if (!captured) return note(format("{}: {}", shot.name, captured.error()));
    json entry = {{"window", label}, {"width", captured->width}, {"height", captured->height}, {"depth", captured->depth}};
    auto state = page_.eval(label, kPageState);
    if (state && state->is_string()) entry["page"] = json::parse(state->get<std::string>(), nullptr, false);
    else note(format("{}: the page state cannot be read", shot.name));
    report_["shots"][std::string(shot.name)] = entry;
  }

  // The About page's link, clicked as a user does; the test's default browser writes down
  // what it was asked to open.
  void follow_release_history() {
    (void)page_.desktop().emit_to_pages("hub:navigate", json({{"tab", "About"}}).dump());
    (void)page_.wait_true("hub", "[...document.querySelectorAll('a')].some(a => a.textContent.trim() === 'View full history →')");
    auto clicked = page_.eval("hub", "(() => { const a = [...document.querySelectorAll('a')]"
                                     ".find(a => a.textContent.trim() === 'View full history →'); if (a) a.click(); "
                                     "return a ? a.href : null; })()");
    report_["releaseHistory"] = clicked ? *clicked : json(clicked.error());
    // The page asks for the new window after the click's script has answered; a round
    // trip or two later that request has been handled.
    painted("hub");
  }

  // The stored progress decides the step the wizard opens on; the marker tells the old
  // page from the reloaded one.
  void to_step(int step) {
    (void)page_.eval("hub", format("localStorage.setItem('tavlo-onboarding-progress', JSON.stringify({{step: {}}})); "
                                   "window.__twStale = true; location.reload(); true",
                                   step));
  }

  void to_tab(std::string_view tab) {
    if (!in_hub_) {
      in_hub_ = true;
      auto clicked = page_.eval("hub", "(() => { const b = [...document.querySelectorAll('button')]"
                                       ".find(b => b.textContent.trim() === 'Finish'); if (b) b.click(); return !!b; })()");
      if (!clicked || *clicked != true) note("the wizard has no Finish button");
      if (!page_.wait_true("hub", "[...document.querySelectorAll('h1')].some(h => h.textContent.trim() === 'General')"))
        note("Finish did not lead to the hub's General page");
      auto progress = page_.eval("hub", "localStorage.getItem('tavlo-onboarding-progress')");
      report_["progressAfterFinish"] = progress ? *progress : json(progress.error());
    }
    (void)page_.desktop().emit_to_pages("hub:navigate", json({{"tab", tab}}).dump());
  }

  void to_state(std::string_view state) {
    if (!pill_shown_) {
      pill_shown_ = true;
      if (auto* pill = page_.desktop().window("pill")) {
        (void)pill->set_position(1030, 720);
        (void)pill->show();
      }
    }
    if (state == "error")
      (void)page_.desktop().emit_to_pages("error", json({{"code", "focus-changed"}, {"message", "never shown"}}).dump());
    (void)page_.desktop().emit_to_pages("pill:state", json({{"state", state}}).dump());
    if (state == "listening")
      for (double rms : {0.02, 0.05, 0.11, 0.2, 0.32, 0.45, 0.6, 0.41, 0.27, 0.16, 0.08, 0.03})
        (void)page_.desktop().emit_to_pages("mic:level", json({{"rms", rms}}).dump());
  }

  // Two animation frames after the texts showed, so what they changed has been drawn.
  void painted(const std::string& label) {
    (void)page_.eval(label, "window.__twFrames = 0; requestAnimationFrame(() => requestAnimationFrame(() => "
                            "{ window.__twFrames = 2; })); true");
    if (!page_.wait_true(label, "window.__twFrames === 2", 10s)) note(format("{}: no animation frames", label));
  }

  // Shots until two in a row agree (transitions have ended); an endless animation keeps
  // the last of a few.
  Result<Capture> steady_capture(unsigned long xid, const fs::path& png) {
    std::string previous;
    Result<Capture> captured = fail("not captured");
    for (int i = 0; i < 10; ++i) {
      captured = capture_window(xid, png);
      if (!captured) return captured;
      std::string now = read_file(png);
      if (now == previous) break;
      previous = std::move(now);
      std::this_thread::sleep_for(100ms);
    }
    return captured;
  }

  harness::PageDriver page_;
  fs::path out_ = ".";
  bool in_hub_ = false;
  bool pill_shown_ = false;
  json report_ = {{"shots", json::object()}, {"notes", json::array()}};
};

}  // namespace
}  // namespace tw::screens

int main() {
  tw::screens::add_history_rows();
  tw::run::run({.extra_windows = {}, .on_ready = [](tw::platform::Desktop& desktop) {
                  std::thread([&desktop] { tw::screens::Tour(desktop).all(); }).detach();
                }});
}
