// The binding grammar, as the manager's validation sees it.

#include <gtest/gtest.h>

#include "hotkey/hotkey.h"

namespace tw::hotkey {
namespace {

TEST(BindingTest, AcceptedBindingsAndTheirCanonicalForm) {
  const std::pair<const char*, const char*> rows[] = {
      {"Ctrl+Alt+D", "Ctrl+Alt+D"},
      {"Ctrl+Alt+Space", "Ctrl+Alt+Space"},
      {"ctrl+alt+d", "Ctrl+Alt+D"},
      {" Shift + Ctrl + pageup ", "Ctrl+Shift+PageUp"},
      {"Cmd+Shift+F24", "Shift+Cmd+F24"},
      {"control+option+command+`", "Ctrl+Alt+Cmd+`"},
      {"Super+\\", "Cmd+\\"},
      {"Meta+7", "Cmd+7"},
  };
  for (auto [text, canonical] : rows) {
    auto s = validate_binding(text);
    ASSERT_TRUE(s) << text << ": " << s.error();
    EXPECT_EQ(platform::to_string(*s), canonical) << text;
  }
}

TEST(BindingTest, EveryKeyNameTheHubWritesParses) {
  std::vector<std::string> keys = {"Space", "Enter", "Tab", "Backspace", "Delete", "Home", "End",
                                   "PageUp", "PageDown", "Up", "Down", "Left", "Right", "-", "=",
                                   ",", ".", "/", "\\", "[", "]", ";", "'", "`"};
  for (char c = 'A'; c <= 'Z'; ++c) keys.emplace_back(1, c);
  for (char c = '0'; c <= '9'; ++c) keys.emplace_back(1, c);
  for (int f = 1; f <= 24; ++f) keys.push_back("F" + std::to_string(f));
  for (const auto& key : keys) {
    auto s = validate_binding("Ctrl+Alt+Shift+Cmd+" + key);
    ASSERT_TRUE(s) << key << ": " << s.error();
    EXPECT_EQ(s->key, key);
    EXPECT_EQ(s->modifiers, platform::Ctrl | platform::Alt | platform::Shift | platform::Super);
  }
}

TEST(BindingTest, EqualBindingsGiveEqualShortcuts) {
  auto a = validate_binding("Ctrl+Alt+D");
  auto b = validate_binding("alt+CTRL+d");
  auto c = validate_binding("Ctrl+Alt+E");
  auto d = validate_binding("Ctrl+Shift+D");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(a->id, c->id);
  EXPECT_NE(a->id, d->id);
}

TEST(BindingTest, RejectedBindingsSayWhy) {
  const std::pair<const char*, const char*> rows[] = {
      {"", "cannot parse hotkey \"\": the binding is empty"},
      {"  ", "cannot parse hotkey \"  \": the binding is empty"},
      {"Ctrl+", "cannot parse hotkey \"Ctrl+\": a part between \"+\" signs is empty"},
      {"Ctrl++D", "cannot parse hotkey \"Ctrl++D\": a part between \"+\" signs is empty"},
      {"Hyper+D", "cannot parse hotkey \"Hyper+D\": unknown modifier \"Hyper\""},
      {"Ctrl+Escape", "cannot parse hotkey \"Ctrl+Escape\": unknown key \"Escape\""},
      {"Ctrl+Alt", "cannot parse hotkey \"Ctrl+Alt\": no key after the modifiers"},
      {"Ctrl+D+E", "cannot parse hotkey \"Ctrl+D+E\": \"D\" must be the last part (only one key is allowed)"},
      {"Ctrl+ctrl+D", "cannot parse hotkey \"Ctrl+ctrl+D\": modifier \"ctrl\" is given twice"},
      {"Space", "hotkey \"Space\" needs at least one modifier (Ctrl/Alt/Shift/Cmd)"},
      {"d", "hotkey \"d\" needs at least one modifier (Ctrl/Alt/Shift/Cmd)"},
  };
  for (auto [text, error] : rows) {
    auto s = validate_binding(text);
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(s.error(), error);
  }
}

}  // namespace
}  // namespace tw::hotkey
