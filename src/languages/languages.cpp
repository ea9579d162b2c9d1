#include "languages/languages.h"

#include <string>

namespace tw::languages {

nlohmann::ordered_json to_json(const Language& language) {
  nlohmann::ordered_json row = nlohmann::ordered_json::object();
  row["code"] = std::string(language.code);
  row["englishName"] = std::string(language.english_name);
  row["nativeName"] = std::string(language.native_name);
  return row;
}

nlohmann::ordered_json to_json() {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const auto& language : LANGUAGES) all.push_back(to_json(language));
  return all;
}

}  // namespace tw::languages
