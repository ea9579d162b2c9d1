#include "app/prewarm.h"

#include <mutex>
#include <string>

#include "common/diag.h"
#include "common/format.h"
#include "models/models.h"
#include "vad/silero.h"

namespace tw::run {

void prewarm_stt(AppHandle& app, config::ConfigState& config, stt::SttEngine& engine) {
  app.set_tray_text("Tavlo Vadader \xE2\x80\x94 preparing speech engine\xE2\x80\xA6", "\xE2\x80\xA6");
  std::string model_id;
  {
    std::lock_guard lock(config.mu);
    model_id = config.config.stt.active_model;
  }
  auto model = models::resolve_model_path(model_id);
  if (!model) {
    diag(format("stt prewarm skipped: {}", model.error()));
  } else if (auto started = engine.prewarm(*model); !started) {
    diag(format("stt prewarm failed (will retry lazily): {}", started.error()));
  }
  app.set_tray_text("Tavlo Vadader", "");
}

void prewarm_detector() {
  if (auto warmed = vad::prewarm(); !warmed) diag(format("speech gate prewarm failed: {}", warmed.error()));
}

}  // namespace tw::run
