#pragma once
// The record's shape as data: every section and member with its JSON key, in declaration
// order. The reader and the writer both walk these tables, so the two can never disagree
// on names or order.

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "config/config.h"

namespace tw::config::schema {

enum class Kind : uint8_t { Section, String, OptString, Bool, U32, U64, Enum, StringList };

struct EnumInfo {
  std::string_view name;  // "HotkeyMode"
  std::span<const std::string_view> words;
};

struct FieldInfo;

struct SectionInfo {
  std::string_view name;  // "struct Hotkeys", as reading errors name it
  std::span<const FieldInfo> fields;
};

struct FieldInfo {
  std::string_view key;
  Kind kind;
  void* (*at)(void* owner);
  const void* (*at_const)(const void* owner);
  const SectionInfo* section = nullptr;  // Kind::Section
  const EnumInfo* enumeration = nullptr;  // Kind::Enum
  int (*get_enum)(const void* member) = nullptr;
  void (*set_enum)(void* member, int index) = nullptr;
};

namespace detail {

template <class>
struct member_of;
template <class S, class T>
struct member_of<T S::*> {
  using owner = S;
  using type = T;
};

template <auto M>
void* at(void* owner) {
  return &(static_cast<typename member_of<decltype(M)>::owner*>(owner)->*M);
}
template <auto M>
const void* at_const(const void* owner) {
  return &(static_cast<const typename member_of<decltype(M)>::owner*>(owner)->*M);
}
template <class E>
int get_enum(const void* member) {
  return static_cast<int>(*static_cast<const E*>(member));
}
template <class E>
void set_enum(void* member, int index) {
  *static_cast<E*>(member) = static_cast<E>(index);
}

template <class T>
constexpr Kind kind_of() {
  if constexpr (std::is_same_v<T, std::string>) return Kind::String;
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return Kind::OptString;
  else if constexpr (std::is_same_v<T, bool>) return Kind::Bool;
  else if constexpr (std::is_same_v<T, uint32_t>) return Kind::U32;
  else if constexpr (std::is_same_v<T, uint64_t>) return Kind::U64;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return Kind::StringList;
  else if constexpr (std::is_enum_v<T>) return Kind::Enum;
  else return Kind::Section;
}

template <auto M>
constexpr FieldInfo field(std::string_view key) {
  using T = typename member_of<decltype(M)>::type;
  static_assert(kind_of<T>() != Kind::Section && kind_of<T>() != Kind::Enum);
  return FieldInfo{key, kind_of<T>(), &at<M>, &at_const<M>};
}

template <auto M>
constexpr FieldInfo field(std::string_view key, const EnumInfo* info) {
  using T = typename member_of<decltype(M)>::type;
  static_assert(std::is_enum_v<T>);
  return FieldInfo{key, Kind::Enum, &at<M>, &at_const<M>, nullptr, info, &get_enum<T>, &set_enum<T>};
}

template <auto M>
constexpr FieldInfo field(std::string_view key, const SectionInfo* info) {
  using T = typename member_of<decltype(M)>::type;
  static_assert(kind_of<T>() == Kind::Section);
  return FieldInfo{key, Kind::Section, &at<M>, &at_const<M>, info};
}

inline constexpr std::string_view kHotkeyModeWords[] = {"pushToTalk", "toggle"};
inline constexpr std::string_view kSttBackendWords[] = {"auto",  "cpu",    "cuda",
                                                        "metal", "coreml", "vulkan"};
inline constexpr std::string_view kCleanupIntensityWords[] = {"none", "light", "medium", "high"};
inline constexpr std::string_view kInjectionMethodWords[] = {"paste", "type", "auto"};
inline constexpr std::string_view kThemeWords[] = {"system", "light", "dark"};

inline constexpr EnumInfo kHotkeyMode{"HotkeyMode", kHotkeyModeWords};
inline constexpr EnumInfo kSttBackend{"SttBackend", kSttBackendWords};
inline constexpr EnumInfo kCleanupIntensity{"CleanupIntensity", kCleanupIntensityWords};
inline constexpr EnumInfo kInjectionMethod{"InjectionMethod", kInjectionMethodWords};
inline constexpr EnumInfo kTheme{"Theme", kThemeWords};

inline constexpr FieldInfo kHotkeysFields[] = {
    field<&Hotkeys::push_to_talk>("pushToTalk"),
    field<&Hotkeys::toggle>("toggle"),
    field<&Hotkeys::mode>("mode", &kHotkeyMode),
};
inline constexpr FieldInfo kAudioFields[] = {
    field<&Audio::input_device_id>("inputDeviceId"),
    field<&Audio::sample_rate>("sampleRate"),
};
inline constexpr FieldInfo kSttFields[] = {
    field<&Stt::active_model>("activeModel"),
    field<&Stt::language>("language"),
    field<&Stt::backend>("backend", &kSttBackend),
    field<&Stt::vocab_hints>("vocabHints"),
};
inline constexpr FieldInfo kCleanupFields[] = {
    field<&Cleanup::intensity>("intensity", &kCleanupIntensity),
    field<&Cleanup::ollama_url>("ollamaUrl"),
    field<&Cleanup::ollama_model>("ollamaModel"),
    field<&Cleanup::timeout_ms>("timeoutMs"),
    field<&Cleanup::rule_fallback>("ruleFallback"),
};
inline constexpr FieldInfo kInjectionFields[] = {
    field<&Injection::method>("method", &kInjectionMethod),
    field<&Injection::restore_clipboard>("restoreClipboard"),
    field<&Injection::restore_delay_ms>("restoreDelayMs"),
    field<&Injection::mac_use_accessibility_insert>("macUseAccessibilityInsert"),
    field<&Injection::focus_guard>("focusGuard"),
};
inline constexpr FieldInfo kUiFields[] = {
    field<&Ui::pill_visible>("pillVisible"),
    field<&Ui::pill_position>("pillPosition"),
    field<&Ui::theme>("theme", &kTheme),
};
inline constexpr FieldInfo kPrivacyFields[] = {
    field<&Privacy::cloud_enabled>("cloudEnabled"),
    field<&Privacy::cloud_stt_provider>("cloudSttProvider"),
    field<&Privacy::telemetry>("telemetry"),
};
inline constexpr FieldInfo kHistoryFields[] = {
    field<&History::enabled>("enabled"),
    field<&History::retention_days>("retentionDays"),
};
inline constexpr FieldInfo kAppFields[] = {
    field<&AppSettings::launch_at_login>("launchAtLogin"),
    field<&AppSettings::onboarding_complete>("onboardingComplete"),
};

inline constexpr SectionInfo kHotkeys{"struct Hotkeys", kHotkeysFields};
inline constexpr SectionInfo kAudio{"struct Audio", kAudioFields};
inline constexpr SectionInfo kStt{"struct Stt", kSttFields};
inline constexpr SectionInfo kCleanup{"struct Cleanup", kCleanupFields};
inline constexpr SectionInfo kInjection{"struct Injection", kInjectionFields};
inline constexpr SectionInfo kUi{"struct Ui", kUiFields};
inline constexpr SectionInfo kPrivacy{"struct Privacy", kPrivacyFields};
inline constexpr SectionInfo kHistory{"struct History", kHistoryFields};
inline constexpr SectionInfo kApp{"struct AppSettings", kAppFields};

inline constexpr FieldInfo kConfigFields[] = {
    field<&Config::version>("version"),
    field<&Config::hotkeys>("hotkeys", &kHotkeys),
    field<&Config::audio>("audio", &kAudio),
    field<&Config::stt>("stt", &kStt),
    field<&Config::cleanup>("cleanup", &kCleanup),
    field<&Config::injection>("injection", &kInjection),
    field<&Config::ui>("ui", &kUi),
    field<&Config::privacy>("privacy", &kPrivacy),
    field<&Config::history>("history", &kHistory),
    field<&Config::app>("app", &kApp),
};

}  // namespace detail

// The whole record.
inline constexpr SectionInfo kConfig{"struct Config", detail::kConfigFields};

}  // namespace tw::config::schema
