#include "config/config.h"

#include <utility>

namespace tw::config {

std::string ConfigError::text() const {
  switch (kind) {
    case NoConfigDir: return "could not resolve the platform config directory";
    case Io: return "config io error: " + detail;
    case Parse: return "config parse error: " + detail;
  }
  return detail;
}

void Config::apply_ui_update(const Config& incoming) {
  std::string kept = std::move(stt.active_model);
  *this = incoming;
  stt.active_model = std::move(kept);
}

}  // namespace tw::config
