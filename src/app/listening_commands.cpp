#include "app/listening_commands.h"

#include "audio/control.h"
#include "pipeline/events.h"
#include "pipeline/handle.h"

namespace tw::app {

namespace {

// A clone, as every command takes its own copy of the registered handle.
pipeline::PipelineHandle pipeline_of(AppHandle& app) { return *app.states().pipeline; }

Result<nlohmann::ordered_json> null_or(const Result<void>& sent) {
  if (!sent) return fail(sent.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<nlohmann::ordered_json> start_listening(AppHandle& app) {
  if (auto opened = app.states().audio->start(app); !opened)
    pipeline::emit_error(app, "mic", opened.error());
  return null_or(pipeline_of(app).start_capture());
}

Result<nlohmann::ordered_json> stop_listening(AppHandle& app) {
  app.states().audio->stop();
  auto result = pipeline_of(app).stop_capture();
  if (!result) return fail(result.error());
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> cancel_listening(AppHandle& app) {
  app.states().audio->stop();
  return null_or(pipeline_of(app).cancel());
}

}  // namespace tw::app
