#pragma once
// The fixed table of dictation languages the front end offers. Informational only: the
// core never checks `stt.language` against it, and "auto" is not in it.

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::languages {

struct Language {
  std::string_view code;  // ISO 639-1, as stored in stt.language
  std::string_view english_name;
  std::string_view native_name;  // UTF-8
};

inline constexpr std::array<Language, 24> LANGUAGES{{
    {"en", "English", "English"},
    {"no", "Norwegian", "Norsk"},
    {"sv", "Swedish", "Svenska"},
    {"da", "Danish", "Dansk"},
    {"de", "German", "Deutsch"},
    {"fr", "French", "Français"},
    {"es", "Spanish", "Español"},
    {"it", "Italian", "Italiano"},
    {"nl", "Dutch", "Nederlands"},
    {"pt", "Portuguese", "Português"},
    {"fi", "Finnish", "Suomi"},
    {"pl", "Polish", "Polski"},
    {"cs", "Czech", "Čeština"},
    {"ro", "Romanian", "Română"},
    {"el", "Greek", "Ελληνικά"},
    {"tr", "Turkish", "Türkçe"},
    {"ru", "Russian", "Русский"},
    {"uk", "Ukrainian", "Українська"},
    {"hu", "Hungarian", "Magyar"},
    {"hi", "Hindi", "हिन्दी"},
    {"ja", "Japanese", "日本語"},
    {"ko", "Korean", "한국어"},
    {"zh", "Chinese", "中文"},
    {"th", "Thai", "ไทย"},
}};

// One row as {"code", "englishName", "nativeName"}, keys in that order.
nlohmann::ordered_json to_json(const Language& language);

// The whole table as a JSON array, in table order. Cannot fail; any thread.
nlohmann::ordered_json to_json();

}  // namespace tw::languages
