#include "platform/linux/x11_keysyms.h"

#include <X11/keysym.h>

#include <array>
#include <cctype>
#include <string>

namespace tw::platform {
namespace {

struct NamedKey {
  std::string_view name;
  unsigned long keysym;
};

constexpr std::array<NamedKey, 24> NAMED_KEYS{{
    {"Space", XK_space},         {"Enter", XK_Return},        {"Tab", XK_Tab},
    {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},       {"Home", XK_Home},
    {"End", XK_End},             {"PageUp", XK_Prior},        {"PageDown", XK_Next},
    {"Up", XK_Up},               {"Down", XK_Down},           {"Left", XK_Left},
    {"Right", XK_Right},         {"-", XK_minus},             {"=", XK_equal},
    {",", XK_comma},             {".", XK_period},            {"/", XK_slash},
    {"\\", XK_backslash},        {"[", XK_bracketleft},       {"]", XK_bracketright},
    {";", XK_semicolon},         {"'", XK_apostrophe},        {"`", XK_grave},
}};

constexpr std::array<std::string_view, 24> F_KEYS{
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};

constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view DIGITS = "0123456789";

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<std::string_view> key_name(std::string_view part) {
  if (part.size() == 1) {
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
    if (auto at = LETTERS.find(up); at != std::string_view::npos) return LETTERS.substr(at, 1);
    if (auto at = DIGITS.find(up); at != std::string_view::npos) return DIGITS.substr(at, 1);
  }
  for (const auto& k : NAMED_KEYS)
    if (iequal(k.name, part)) return k.name;
  for (auto f : F_KEYS)
    if (iequal(f, part)) return f;
  return std::nullopt;
}

unsigned long keysym_of(std::string_view canonical) {
  if (canonical.size() == 1) {
    char c = canonical[0];
    if (c >= 'A' && c <= 'Z') return XK_a + static_cast<unsigned long>(c - 'A');
    if (c >= '0' && c <= '9') return XK_0 + static_cast<unsigned long>(c - '0');
  }
  for (const auto& k : NAMED_KEYS)
    if (k.name == canonical) return k.keysym;
  for (std::size_t i = 0; i < F_KEYS.size(); ++i)
    if (F_KEYS[i] == canonical) return XK_F1 + i;
  return 0;
}

}  // namespace tw::platform
