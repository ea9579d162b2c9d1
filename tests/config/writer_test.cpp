// Writing records (byte for byte), round trips and the whole-record operations.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "support.h"

namespace tw::config {
namespace {

using testing::golden;

// Every member away from its default, strings with characters that need care.
Config unusual_record() {
  Config c;
  c.version = 42;
  c.hotkeys = {"Ctrl+Shift+\"", "Alt+\\", HotkeyMode::Toggle};
  c.audio = {"Mikrofon \xE2\x80\x94 USB", 48000};
  c.stt = {"small.en", "de", SttBackend::Coreml, {"Tavlo", "\xC3\xA9t\xC3\xA9", "tab\there", ""}};
  c.cleanup = {CleanupIntensity::None, "http://127.0.0.1:1/", "", 18446744073709551615u, false};
  c.injection = {InjectionMethod::Auto, false, 0, false, false};
  c.ui = {false, "top-left", Theme::Light};
  c.privacy = {true, "vendor", true};
  c.history = {false, 4294967295u};
  c.app = {true, true};
  return c;
}

TEST(Write, DefaultsMatchTheGoldenFilesByteForByte) {
  const std::string pretty = to_json_pretty(Config::defaults());
  EXPECT_EQ(pretty, golden("defaults.pretty.json"));
  EXPECT_EQ(pretty.size(), 989u);
  EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n'), 49);  // 50 lines
  EXPECT_EQ(pretty.back(), '}');
  EXPECT_EQ(pretty.substr(0, pretty.find('\n', 2)), "{\n  \"version\": 1,");

  const std::string compact = to_json_compact(Config::defaults());
  EXPECT_EQ(compact, golden("defaults.compact.json"));
  EXPECT_EQ(compact.size(), 747u);
}

TEST(Write, EscapesOnlyWhatJsonRequires) {
  Config c;
  c.stt.language = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  c.stt.language.push_back('\0');
  const std::string compact = to_json_compact(c);
  EXPECT_NE(compact.find(R"("language":"q\"b\\s/\b\f\n\r\t\u0001\u001f)"
                         "\x7f \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\u0000\""),
            std::string::npos)
      << compact;
}

TEST(Write, PrettyLaysOutNonEmptyArraysOneElementPerLine) {
  Config c;
  c.stt.vocab_hints = {"a", "b"};
  c.audio.input_device_id = "Mic";
  const std::string pretty = to_json_pretty(c);
  EXPECT_NE(pretty.find("    \"vocabHints\": [\n      \"a\",\n      \"b\"\n    ]\n  },"),
            std::string::npos)
      << pretty;
  EXPECT_NE(pretty.find("    \"inputDeviceId\": \"Mic\",\n"), std::string::npos);
  EXPECT_NE(to_json_compact(c).find(R"("vocabHints":["a","b"]})"), std::string::npos);
}

TEST(Write, BothFormsReadBackToTheSameRecord) {
  const Config c = unusual_record();
  for (const std::string& text : {to_json_compact(c), to_json_pretty(c)}) {
    auto back = from_json_text(text);
    ASSERT_TRUE(back) << back.error() << "\n" << text;
    EXPECT_EQ(*back, c);
  }
  EXPECT_EQ(to_json_pretty_checked(c).value(), to_json_pretty(c));
}

TEST(Write, UnknownKeysAreDroppedByTheNextWrite) {
  auto read = from_json_text(R"({"theme":"dark","hotkeys":{"pushtotalk":"X"},"version":7})");
  ASSERT_TRUE(read);
  Config expected;
  expected.version = 7;
  EXPECT_EQ(to_json_compact(*read), to_json_compact(expected));
}

TEST(Write, StringThatIsNotUtf8) {
  Config c;
  c.audio.input_device_id = "Mic\xFF";
  auto checked = to_json_pretty_checked(c);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "string member `audio.inputDeviceId` is not valid UTF-8");
  // The unchecked forms stay readable, the bad byte replaced.
  auto back = from_json_text(to_json_compact(c));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->audio.input_device_id, "Mic\xEF\xBF\xBD");
}

TEST(Write, EnumerationOutsideItsWordsIsAWriterFailure) {
  Config c;
  c.ui.theme = static_cast<Theme>(9);
  auto checked = to_json_pretty_checked(c);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "member `ui.theme` holds no Theme value");
}

TEST(ApplyUiUpdate, TakesEverythingButTheActiveModel) {
  Config stored;
  stored.stt.active_model = "kept-model";
  Config incoming = unusual_record();
  stored.apply_ui_update(incoming);

  Config expected = unusual_record();
  expected.stt.active_model = "kept-model";
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(stored.version, 42u);
  EXPECT_EQ(incoming.stt.active_model, "small.en");
}

}  // namespace
}  // namespace tw::config
