// Reading records from JSON text and from parsed values.

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "support.h"

namespace tw::config {
namespace {

using nlohmann::json;
using namespace std::string_literals;

struct Accepted {
  const char* name;
  std::string text;
  std::function<void(Config&)> expect;  // applied to the defaults
};

const std::vector<Accepted>& accepted_cases() {
  static const std::vector<Accepted> cases = {
      {"empty object", "{}", [](Config&) {}},
      {"empty array", "[]", [](Config&) {}},
      {"JSON white space around", " \t\r\n{}\n\t\r ", [](Config&) {}},
      {"one key of one section", R"({"history":{"enabled":false}})",
       [](Config& c) { c.history.enabled = false; }},
      {"device null", R"({"audio":{"inputDeviceId":null}})", [](Config&) {}},
      {"device empty string is a name", R"({"audio":{"inputDeviceId":""}})",
       [](Config& c) { c.audio.input_device_id = ""; }},
      {"retention 0 read unchanged", R"({"history":{"retentionDays":0}})",
       [](Config& c) { c.history.retention_days = 0; }},
      {"retention 1000 read unchanged", R"({"history":{"retentionDays":1000}})",
       [](Config& c) { c.history.retention_days = 1000; }},
      {"enum as one-key object", R"({"injection":{"method":{"type":null}}})",
       [](Config& c) { c.injection.method = InjectionMethod::Type; }},
      {"section as short array", R"({"history":[false]})",
       [](Config& c) { c.history.enabled = false; }},
      {"version 7", R"({"version":7})", [](Config& c) { c.version = 7; }},
      {"largest numbers", R"({"version":4294967295,"cleanup":{"timeoutMs":18446744073709551615}})",
       [](Config& c) {
         c.version = std::numeric_limits<uint32_t>::max();
         c.cleanup.timeout_ms = std::numeric_limits<uint64_t>::max();
       }},
      {"unknown keys of any value at every level",
       R"({"theme":"dark","x":1,"x":[1,{"a":null,"a":{}}],"hotkeys":{"PushToTalk":"X",)"
       R"("pushtotalk":5,"extra":{"deep":[[[{"version":"no"}]]]}},"ui":{"Theme":"dark"}})",
       [](Config&) {}},
      {"keys in any order, escapes decoded",
       R"({"app":{"onboardingComplete":true},"\u0076ersion":2,"stt":{"language":"d\u00e9"}})",
       [](Config& c) {
         c.app.onboarding_complete = true;
         c.version = 2;
         c.stt.language = "d\xC3\xA9";
       }},
      {"vocabulary hints", R"({"stt":{"vocabHints":["Tavlo","\u00e9t\u00e9","","a\u0000b"]}})",
       [](Config& c) { c.stt.vocab_hints = {"Tavlo", "\xC3\xA9t\xC3\xA9", "", "a\0b"s}; }},
      {"optional string set", R"({"privacy":{"cloudSttProvider":"p","cloudEnabled":true}})",
       [](Config& c) {
         c.privacy.cloud_stt_provider = "p";
         c.privacy.cloud_enabled = true;
       }},
      {"whole record as arrays",
       R"([3,["a","b","toggle"],["mic",44100],["m","en","vulkan",["h"]],)"
       R"(["high","u","o",5,false],["type",false,7,false,false],[false,"top","dark"],)"
       R"([true,"c",true],[false,9],[true,true]])",
       [](Config& c) {
         c.version = 3;
         c.hotkeys = {"a", "b", HotkeyMode::Toggle};
         c.audio = {"mic", 44100};
         c.stt = {"m", "en", SttBackend::Vulkan, {"h"}};
         c.cleanup = {CleanupIntensity::High, "u", "o", 5, false};
         c.injection = {InjectionMethod::Type, false, 7, false, false};
         c.ui = {false, "top", Theme::Dark};
         c.privacy = {true, "c", true};
         c.history = {false, 9};
         c.app = {true, true};
       }},
      {"present section never merged with anything but defaults",
       R"({"cleanup":{"ollamaModel":"m"},"ui":[]})",
       [](Config& c) { c.cleanup.ollama_model = "m"; }},
  };
  return cases;
}

TEST(ReadFromText, AcceptsTheRecordsRules) {
  for (const auto& c : accepted_cases()) {
    SCOPED_TRACE(c.name);
    Config expected;
    c.expect(expected);
    auto got = from_json_text(c.text);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, expected);
  }
}

TEST(ReadFromValue, AgreesWithTextOnAcceptedRecords) {
  for (const auto& c : accepted_cases()) {
    SCOPED_TRACE(c.name);
    Config expected;
    c.expect(expected);
    auto got = from_json_value(json::parse(c.text));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, expected);
  }
}

TEST(ReadFromText, SkipsUnknownValuesThatTheParserCouldNotHold) {
  // Each case also holds a known key, read as usual, after the unknown value.
  const std::string huge(400, '9');
  const std::vector<std::pair<const char*, std::string>> unknown_values = {
      {"overflowing exponent", "1e999"},
      {"negative overflow", "-1.5E+400"},
      {"integer of 400 digits", huge},
      {"overflow with a fraction", "0.000001e320"},
      {"lone high surrogate", R"("\ud800")"},
      {"lone low surrogate", R"("a\udc00b")"},
      {"high surrogate before a letter", R"("\ud800\u0041")"},
      {"nested in an unknown value", R"({"a":[1e999,"\udbff"],"\ud800":{"b":-1e999}})"},
  };
  for (const auto& [name, value] : unknown_values) {
    for (const std::string& text :
         {"{\"later\":" + value + ",\"version\":4}", "{\"version\":4,\"ui\":{\"later\":\n" + value + "}}"}) {
      SCOPED_TRACE(std::string(name) + ": " + text);
      auto got = from_json_text(text);
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->version, 4u);
    }
  }
  // Underflow is read as 0 by the parser anyway; known keys keep their errors, with the
  // positions of the text as written.
  EXPECT_TRUE(from_json_text(R"({"x":1e-999,"y":0.0e999})"));
  auto after = from_json_text("{\"x\":1e999,\n\"version\":\"7\"}");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "invalid type: string \"7\", expected u32 at line 2 column 13");
  auto known = from_json_text(R"({"x":1e999,"history":{"retentionDays":1e999}})");
  ASSERT_FALSE(known);
  EXPECT_EQ(known.error(), "number overflow parsing '1e999' at line 1 column 43");
}

TEST(ReadFromText, EveryEnumerationWordInOrder) {
  struct Case {
    const char* section;
    const char* key;
    std::vector<const char*> words;
    std::function<int(const Config&)> index;
  };
  const std::vector<Case> cases = {
      {"hotkeys", "mode", {"pushToTalk", "toggle"},
       [](const Config& c) { return static_cast<int>(c.hotkeys.mode); }},
      {"stt", "backend", {"auto", "cpu", "cuda", "metal", "coreml", "vulkan"},
       [](const Config& c) { return static_cast<int>(c.stt.backend); }},
      {"cleanup", "intensity", {"none", "light", "medium", "high"},
       [](const Config& c) { return static_cast<int>(c.cleanup.intensity); }},
      {"injection", "method", {"paste", "type", "auto"},
       [](const Config& c) { return static_cast<int>(c.injection.method); }},
      {"ui", "theme", {"system", "light", "dark"},
       [](const Config& c) { return static_cast<int>(c.ui.theme); }},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      const std::string word = c.words[i];
      for (const std::string& form : {"\"" + word + "\"", "{\"" + word + "\":null}"}) {
        const std::string text = "{\"" + std::string(c.section) + "\":{\"" + c.key + "\":" + form + "}}";
        SCOPED_TRACE(text);
        auto got = from_json_text(text);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(c.index(*got), static_cast<int>(i));
      }
    }
  }
}

struct Rejected {
  const char* name;
  std::string text;
  std::string error;
};

TEST(ReadFromText, RefusesWithProblemAndPosition) {
  const std::vector<Rejected> cases = {
      {"section null", R"({"hotkeys":null})",
       "invalid type: null, expected struct Hotkeys at line 1 column 15"},
      {"section a string", R"({"ui":"x"})",
       "invalid type: string \"x\", expected struct Ui at line 1 column 9"},
      {"record null", "null", "invalid type: null, expected struct Config at line 1 column 4"},
      {"record a number", " 5 ", "invalid type: integer `5`, expected struct Config at line 1 column 2"},
      {"list null", R"({"stt":{"vocabHints":null}})",
       "invalid type: null, expected a sequence of strings at line 1 column 25"},
      {"list element not a string", R"({"stt":{"vocabHints":["a",1]}})",
       "invalid type: integer `1`, expected a string at line 1 column 27"},
      {"number as string", R"({"cleanup":{"timeoutMs":"8000"}})",
       "invalid type: string \"8000\", expected u64 at line 1 column 30"},
      {"null for a number", R"({"version":null})",
       "invalid type: null, expected u32 at line 1 column 15"},
      {"negative", R"({"history":{"retentionDays":-1}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 30"},
      {"minus zero", R"({"history":{"retentionDays":-0}})",
       "invalid value: integer `-0`, expected u32 at line 1 column 30"},
      {"fraction", R"({"history":{"retentionDays":30.5}})",
       "invalid type: floating point `30.5`, expected u32 at line 1 column 32"},
      {"exponent", R"({"history":{"retentionDays":1e2}})",
       "invalid type: floating point `1e2`, expected u32 at line 1 column 31"},
      {"integer with zero fraction", R"({"version":1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {"past 32 bits", R"({"version":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {"past 64 bits", R"({"cleanup":{"timeoutMs":18446744073709551616}})",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 44"},
      {"boolean as number", R"({"ui":{"pillVisible":1}})",
       "invalid type: integer `1`, expected a boolean at line 1 column 22"},
      {"optional string as number", R"({"audio":{"inputDeviceId":5}})",
       "invalid type: integer `5`, expected a string or null at line 1 column 27"},
      {"number followed by a sign", R"({"stt":{"language":1-2}})",
       "invalid type: integer `1`, expected a string at line 1 column 20"},
      {"string member null", R"({"stt":{"language":null}})",
       "invalid type: null, expected a string at line 1 column 23"},
      {"enum word case", R"({"injection":{"method":"Paste"}})",
       "unknown variant `Paste`, expected one of `paste`, `type`, `auto` at line 1 column 30"},
      {"enum word unknown", R"({"ui":{"theme":"blue"}})",
       "unknown variant `blue`, expected one of `system`, `light`, `dark` at line 1 column 21"},
      {"enum object key unknown", R"({"injection":{"method":{"clip":null}}})",
       "unknown variant `clip`, expected one of `paste`, `type`, `auto` at line 1 column 30"},
      {"enum as number", R"({"hotkeys":{"mode":1}})",
       "invalid type: integer `1`, expected enum HotkeyMode at line 1 column 20"},
      {"enum object value not null", R"({"injection":{"method":{"type":1}}})",
       "invalid type: integer `1`, expected unit variant at line 1 column 32"},
      {"enum object empty", R"({"injection":{"method":{}}})",
       "invalid length: enum InjectionMethod takes an object with exactly one key at line 1 column 25"},
      {"enum object two keys", R"({"injection":{"method":{"type":null,"paste":null}}})",
       "invalid length: enum InjectionMethod takes an object with exactly one key at line 1 column 43"},
      {"section array too long", R"({"history":[false,30,true]})",
       "invalid length: struct History takes at most 2 elements at line 1 column 25"},
      {"record array too long", "[1,[],[],[],[],[],[],[],[],[],{}]",
       "invalid length: struct Config takes at most 10 elements at line 1 column 31"},
      {"member twice", R"({"version":1,"version":1})",
       "duplicate field `version` at line 1 column 22"},
      {"section member twice", "{\"hotkeys\":{\"toggle\":\"a\",\n\"toggle\":\"b\"}}",
       "duplicate field `toggle` at line 2 column 8"},
      {"position on a later line", "{\n  \"version\": \"x\"\n}",
       "invalid type: string \"x\", expected u32 at line 2 column 16"},
      {"control characters shown escaped", "{\"version\":\"a\\nb\"}",
       "invalid type: string \"a\\nb\", expected u32 at line 1 column 17"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value, found a byte-order mark at line 1 column 1"},
      {"trailing characters", "{} x",
       "syntax error while parsing value - invalid literal; last read: '{} x'; expected end of "
       "input at line 1 column 4"},
      {"trailing NUL", "{}\0"s, "trailing characters at line 1 column 3"},
      {"empty text", "",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 0"},
      {"truncated", "{\"version\":1",
       "syntax error while parsing object - unexpected end of input; expected '}' at line 1 "
       "column 12"},
      {"trailing comma", "{\"version\":1,}",
       "syntax error while parsing object key - unexpected '}'; expected string literal at "
       "line 1 column 14"},
      {"comment", "{/**/}",
       "syntax error while parsing object key - invalid literal; last read: '{/'; expected "
       "string literal at line 1 column 2"},
      {"non-JSON white space", "\v{}",
       "syntax error while parsing value - invalid literal; last read: '<U+000B>' at line 1 "
       "column 1"},
      {"invalid UTF-8 in a string", "{\"stt\":{\"language\":\"\xFF\"}}",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: "
       "'\"\xEF\xBF\xBD' at line 1 column 21"},
      {"lone surrogate escape", R"({"stt":{"language":"\ud800"}})",
       "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be "
       "followed by U+DC00..U+DFFF; last read: '\"\\ud800\"' at line 1 column 27"},
      {"number overflow", R"({"version":1e999})", "number overflow parsing '1e999' at line 1 column 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = from_json_text(c.text);
    ASSERT_FALSE(got) << "read as " << to_json_compact(*got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(ReadFromValue, RefusesWithoutPosition) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json::parse(R"({"hotkeys":null})"), "invalid type: null, expected struct Hotkeys"},
      {json::parse(R"({"history":[false,30,true]})"),
       "invalid length: struct History takes at most 2 elements"},
      {json::parse(R"({"injection":{"method":"Paste"}})"),
       "unknown variant `Paste`, expected one of `paste`, `type`, `auto`"},
      {json{{"version", 5.0}}, "invalid type: floating point `5.0`, expected u32"},
      {json{{"version", -3}}, "invalid value: integer `-3`, expected u32"},
      {json{{"stt", {{"vocabHints", json::array({"a", nullptr})}}}},
       "invalid type: null, expected a string"},
      {json::binary({1, 2}), "invalid type: binary, expected struct Config"},
      {json("x"), "invalid type: string \"x\", expected struct Config"},
  };
  for (const auto& [value, error] : cases) {
    SCOPED_TRACE(value.dump());
    auto got = from_json_value(value);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), error);
  }
}

TEST(ReadFromValue, TakesNonNegativeSignedIntegersAsUnsigned) {
  // Values built in code hold small integers as signed numbers.
  json value = {{"version", 7}, {"cleanup", {{"timeoutMs", 0}}}, {"unknown", json::binary({1})}};
  auto got = from_json_value(value);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->version, 7u);
  EXPECT_EQ(got->cleanup.timeout_ms, 0u);
}

}  // namespace
}  // namespace tw::config
