// Screenshots of the real application on the test desktop: the wizard's eight steps, the
// hub's six pages and the pill's five states, taken from the real WebKitGTK windows and
// kept in the build folder; each must have rendered its screen, not a blank or fatal one.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>

#include "fakes/test_browser.h"
#include "models/catalogue.h"
#include "models/files.h"
#include "screens/shots.h"
#include "shell/support.h"

namespace tw::screens {
namespace {

using namespace tw::shell::testing;
using nlohmann::json;

const fs::path kShots = TW_SCREENS_SHOTS;

// A PNG's pixels as cairo reads them: premultiplied ARGB, alpha meaningful only when
// the file has it.
class Pixels {
 public:
  explicit Pixels(const fs::path& png) : surface_(cairo_image_surface_create_from_png(png.c_str())) {}
  ~Pixels() { cairo_surface_destroy(surface_); }
  Pixels(const Pixels&) = delete;

  bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  bool has_alpha() const { return cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  std::uint32_t at(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    return has_alpha() ? p : (p | 0xff000000u);
  }
  static unsigned alpha(std::uint32_t p) { return p >> 24; }
  std::size_t colours() const {
    std::set<std::uint32_t> seen;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) seen.insert(at(x, y));
    return seen.size();
  }
  unsigned max_alpha() const {
    unsigned most = 0;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) most = std::max(most, alpha(at(x, y)));
    return most;
  }

 private:
  cairo_surface_t* surface_;
};

// One run of the tour program over a fresh first-run settings file.
class TourRun {
 public:
  TourRun() {
    std::error_code ec;
    fs::remove_all(kShots, ec);
    fs::create_directories(kShots);
    home_.write_config({{"app", {{"onboardingComplete", false}}}, {"cleanup", {{"ollamaUrl", "http://127.0.0.1:9/"}}}});
    // The stand-in's model as the user's default model, so the other models show as not
    // downloaded (a forced model path would make every one of them "downloaded").
    const fs::path models = home_.data_dir() / "tavlo-whisper" / "models";
    fs::create_directories(models);
    fs::copy_file(server_.model(), models / std::string(tw::models::by_id("base.en-q5")->file_name));
    browser_log_ = tw::testing::install_test_browser(home_.config_dir().parent_path());
    App app(home_, &server_,
            {.test_mode = true,
             .env = {{"TW_SCREENS_OUT", kShots.string()}, {"TW_MODEL_PATH", std::nullopt}},
             .program = fs::path(TW_SCREENS_APP)});
    done_ = app.wait_for_line("screens: done", 180s);
    status_ = app.wait_exit(20s);
    for (const std::string& line : app.lines()) stderr_ += line + "\n";
    std::ifstream in(kShots / "report.json");
    report_ = json::parse(in, nullptr, false);
    std::ifstream settings(home_.config_file());
    settings_ = json::parse(settings, nullptr, false);
  }

  bool done() const { return done_; }
  const std::string& program_stderr() const { return stderr_; }
  const std::optional<proc::ExitStatus>& status() const { return status_; }
  const json& report() const { return report_; }
  const json& settings() const { return settings_; }
  // What the application asked the user's browser to open; it runs on after the click.
  std::vector<std::string> opened_in_browser(std::size_t expected) const {
    (void)eventually([&] { return tw::testing::opened_in(browser_log_).size() >= expected; });
    return tw::testing::opened_in(browser_log_);
  }

 private:
  fs::path browser_log_;
  Home home_;
  SpeechServer server_ = SpeechServer::sphinx();
  bool done_ = false;
  std::string stderr_;
  std::optional<proc::ExitStatus> status_;
  json report_;
  json settings_;
};

class ScreensTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new TourRun(); }
  static void TearDownTestSuite() { delete run_; }
  void SetUp() override {
    ASSERT_TRUE(run_->done()) << "the tour did not finish; its standard error:\n" << run_->program_stderr();
  }
  static const json& entry(std::string_view name) {
    static const json none = json::object();
    const json& report = run_->report();
    if (!report.is_object() || !report.contains("shots") || !report["shots"].contains(name)) return none;
    return report["shots"][std::string(name)];
  }
  // A shot the tour left out, saying why (see Shot::model_missing).
  static bool skipped(const Shot& shot) {
    const json& report = run_->report();
    return report.is_object() && report.contains("skipped") && report["skipped"].contains(shot.name);
  }
  static inline TourRun* run_ = nullptr;
};

TEST_F(ScreensTest, TheTourEndsWithEveryShotTaken) {
  const json notes = run_->report().value("notes", json("no report"));
  EXPECT_EQ(notes, json::array()) << notes.dump(1);
  ASSERT_TRUE(run_->status().has_value());
  EXPECT_TRUE(run_->status()->success()) << run_->status()->to_string();
  for (const Shot& shot : tour()) {
    if (skipped(shot)) continue;
    EXPECT_TRUE(fs::exists(kShots / (std::string(shot.name) + ".png"))) << shot.name;
    EXPECT_TRUE(entry(shot.name).contains("page")) << shot.name;
  }
}

// Without the model the done step says where to get it; only a copy in the source tree,
// which the page cannot tell from the user's, keeps that shot from being taken.
TEST_F(ScreensTest, TheDoneStepWithoutTheModelIsPhotographed) {
  const fs::path dev_copy = models::dev_model_dir() / std::string(models::by_id("base.en-q5")->file_name);
  for (const Shot& shot : tour())
    if (shot.model_missing) EXPECT_EQ(skipped(shot), fs::exists(dev_copy)) << shot.name;
}

// The tour leaves the wizard by its own button, as a user does.
TEST_F(ScreensTest, TheWizardsFinishSavesTheSettingsAndForgetsTheProgress) {
  EXPECT_EQ(run_->settings().value("/app/onboardingComplete"_json_pointer, json()), true) << run_->settings().dump();
  EXPECT_EQ(run_->report().value("progressAfterFinish", json("not recorded")), nullptr);
}

TEST_F(ScreensTest, EveryScreenShowsItsOwnTextsAndNoFatalScreen) {
  for (const Shot& shot : tour()) {
    if (skipped(shot)) continue;
    SCOPED_TRACE(shot.name);
    const json& page = entry(shot.name).value("page", json::object());
    EXPECT_EQ(page.value("fatal", true), false);
    const std::string text = page.value("text", "");
    EXPECT_EQ(text.find("hit an error while rendering"), std::string::npos) << text;
    for (auto expected : shot.texts) EXPECT_NE(text.find(expected), std::string::npos) << expected << " in: " << text;
    if (shot.where == Where::Hub) {
      const json headings = page.value("headings", json::array());
      EXPECT_EQ(headings.empty() ? json() : headings[0], std::string(shot.target)) << "the first heading";
    }
    if (shot.where == Where::Pill) {
      EXPECT_EQ(page.value("pill", ""), "pill pill-" + std::string(shot.target));
    }
  }
}

TEST_F(ScreensTest, EveryShotIsTheWholeWindowAndNotBlank) {
  for (const Shot& shot : tour()) {
    if (skipped(shot)) continue;
    SCOPED_TRACE(shot.name);
    Pixels png(kShots / (std::string(shot.name) + ".png"));
    ASSERT_TRUE(png.ok());
    const bool pill = shot.where == Where::Pill;
    EXPECT_EQ(png.width(), pill ? 220 : shot.width ? shot.width : 920);
    EXPECT_EQ(png.height(), pill ? 56 : shot.height ? shot.height : 640);
    if (shot.target != "idle") {
      EXPECT_GE(png.colours(), pill ? 8u : 64u) << "a nearly flat picture";
    }
  }
}

TEST_F(ScreensTest, TheIdlePillDrawsNothing) {
  EXPECT_EQ(entry("pill-idle").value("/page/pillChildren"_json_pointer, json()), 0);
  Pixels png(kShots / "pill-idle.png");
  ASSERT_TRUE(png.ok());
  ASSERT_TRUE(png.has_alpha()) << "the pill window has no alpha channel";
  EXPECT_EQ(png.max_alpha(), 0u) << "fully transparent";
}

// The 200 x 44 pill stands centred in its 220 x 56 window, whose corners stay see-through.
TEST_F(ScreensTest, EveryWorkingPillStandsOnATransparentWindow) {
  for (std::string_view state : {"listening", "transcribing", "injecting", "error"}) {
    SCOPED_TRACE(state);
    Pixels png(kShots / ("pill-" + std::string(state) + ".png"));
    ASSERT_TRUE(png.ok());
    ASSERT_TRUE(png.has_alpha());
    const int right = png.width() - 1, bottom = png.height() - 1;
    for (auto [x, y] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}})
      EXPECT_EQ(Pixels::alpha(png.at(x, y)), 0u) << "corner " << x << "," << y;
    EXPECT_GE(Pixels::alpha(png.at(png.width() / 2, png.height() / 2)), 0xd0u) << "the pill's middle";
  }
}

// On every step, also in the smallest window with an error under the try-it box, the
// wizard's buttons stand on the screen where a click reaches them.
TEST_F(ScreensTest, TheWizardsButtonsStayWithinReach) {
  for (const Shot& shot : tour()) {
    if (shot.where != Where::Wizard || skipped(shot)) continue;
    SCOPED_TRACE(shot.name);
    const json& page = entry(shot.name).value("page", json::object());
    json want = json::array();
    if (shot.step > 0) want.push_back("Back");
    want.push_back(shot.step == 7 ? "Finish" : "Continue");
    EXPECT_EQ(page.value("pressable", json()), want);
    EXPECT_EQ(page.value("size", json()), json::array({shot.width ? shot.width : 920, shot.height ? shot.height : 640}));
  }
}

// The longest notice stands clear of the pill's rounded ends.
TEST_F(ScreensTest, ThePillsNoticeFitsBetweenItsRoundedEnds) {
  const json notice = entry("pill-error").value("/page/notice"_json_pointer, json());
  ASSERT_TRUE(notice.is_array() && notice.size() == 2) << notice.dump();
  EXPECT_GE(notice[0].get<double>(), 12.0) << "room left of the glyph";
  EXPECT_GE(notice[1].get<double>(), 12.0) << "room right of the text";
}

TEST_F(ScreensTest, TheReleaseHistoryLinkOpensInTheBrowser) {
  const json link = run_->report().value("releaseHistory", json());
  ASSERT_TRUE(link.is_string()) << link.dump();
  EXPECT_TRUE(link.get<std::string>().starts_with("https://")) << link;
  EXPECT_EQ(run_->opened_in_browser(1), std::vector<std::string>{link.get<std::string>()}) << run_->program_stderr();
}

}  // namespace
}  // namespace tw::screens
