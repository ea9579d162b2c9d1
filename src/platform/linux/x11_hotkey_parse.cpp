// The binding grammar of the hotkey layer. It knows only names; the X11 grab maps the
// canonical key names to keysyms (x11_keysyms.cpp).

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "common/format.h"
#include "common/text.h"
#include "platform/hotkeys.h"
#include "platform/linux/x11_keysyms.h"

namespace tw::platform {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

struct ModifierName {
  std::string_view name;
  Modifier bit;
};

constexpr std::array<ModifierName, 9> MODIFIER_NAMES{{
    {"ctrl", Ctrl}, {"control", Ctrl}, {"alt", Alt}, {"option", Alt}, {"shift", Shift},
    {"cmd", Super}, {"command", Super}, {"super", Super}, {"meta", Super},
}};

std::optional<Modifier> modifier_of(std::string_view part) {
  std::string l = lower(part);
  for (const auto& m : MODIFIER_NAMES)
    if (m.name == l) return m.bit;
  return std::nullopt;
}

std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    parts.push_back(text::trim_ascii(text.substr(start, plus - start)));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

std::uint32_t derive_id(std::uint8_t modifiers, std::string_view key) {
  std::uint32_t h = 2166136261u;  // FNV-1a over the key name, modifiers in the top byte
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  return (h & 0x00ffffffu) | (std::uint32_t{modifiers} << 24);
}

}  // namespace

Result<Shortcut> parse_shortcut(std::string_view text) {
  if (text::trim_ascii(text).empty()) return fail("the binding is empty");
  auto parts = split_parts(text);
  if (std::ranges::any_of(parts, [](std::string_view p) { return p.empty(); }))
    return fail("a part between \"+\" signs is empty");
  Shortcut s;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto bit = modifier_of(parts[i]);
    if (!bit) {
      return fail(key_name(parts[i]) ? format("\"{}\" must be the last part (only one key is allowed)", parts[i])
                                     : format("unknown modifier \"{}\"", parts[i]));
    }
    if (s.modifiers & *bit) return fail(format("modifier \"{}\" is given twice", parts[i]));
    s.modifiers |= *bit;
  }
  auto key = key_name(parts.back());
  if (!key) {
    return fail(modifier_of(parts.back()) ? std::string("no key after the modifiers")
                                          : format("unknown key \"{}\"", parts.back()));
  }
  s.key = std::string(*key);
  s.id = derive_id(s.modifiers, s.key);
  return s;
}

std::string to_string(const Shortcut& shortcut) {
  std::string out;
  constexpr std::array<std::pair<Modifier, std::string_view>, 4> ORDER{
      {{Ctrl, "Ctrl"}, {Alt, "Alt"}, {Shift, "Shift"}, {Super, "Cmd"}}};
  for (auto [bit, name] : ORDER) {
    if (shortcut.modifiers & bit) {
      out.append(name);
      out.push_back('+');
    }
  }
  return out + shortcut.key;
}

}  // namespace tw::platform
