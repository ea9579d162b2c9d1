// The fixed texts of the pipeline's error table.
#include <cstdio>

#include "common/format.h"
#include "pipeline/utterance.h"

namespace tw::pipeline {

std::string model_language_message(std::string_view language) {
  return format(
      "Your speech model only understands English, but your dictation language is \"{}\". "
      "Open Models and install a matching model (NB-Vadader for Norwegian).",
      language);
}

std::string model_language_diagnostic(std::string_view model_id, std::string_view language) {
  return format(
      "model \"{}\" is English-only but language is \"{}\"; refusing to transcribe (would be garbage)",
      model_id, language);
}

std::string focus_changed_diagnostic(const std::optional<std::string>& start_app) {
  // The wide gap is part of the line as users and scripts have always seen it.
  return format("focus changed during transcription; injection skipped                  (start_app={})",
                debug_optional(start_app));
}

std::string_view injection_error_code(std::string_view error) {
  if (error.find("focus-changed") != std::string_view::npos) return "focus-changed";
  if (error.find("Accessibility") != std::string_view::npos) return "permission";
  return "inject";
}

std::string debug_optional(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(\"";
  for (char c : *text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += "\")";
  return out;
}

}  // namespace tw::pipeline
