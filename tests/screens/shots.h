#pragma once
// The screens of the real application that are photographed, in the order the tour takes
// them, with the texts each must show. Shared by the tour program, which waits for the
// texts before it takes the shot, and the test, which checks what the tour recorded.

#include <string_view>
#include <vector>

namespace tw::screens {

enum class Where { Wizard, Hub, Pill };

struct Shot {
  std::string_view name;  // the file is <name>.png
  Where where;
  // Wizard: the step's title; Hub: the tab name; Pill: the state word.
  std::string_view target;
  int step = 0;  // Wizard: the step's index
  // Every one must be in the page's text (white space collapsed) when the shot is taken.
  std::vector<std::string_view> texts;
  // The window's inner size for this shot; 0 keeps the size it opens with.
  int width = 0;
  int height = 0;
  // Sent as the message of an "error" event once the screen is shown; empty for none.
  std::string_view error = {};
  // Taken with the active model's file moved out of the user's model folder, as on a
  // machine where none could be fetched. Skipped (and said so in the report) where the
  // model is found elsewhere all the same (the source tree's binaries/models/).
  bool model_missing = false;
};

inline constexpr std::string_view kModelMissing =
    "The speech model isn’t downloaded yet — get it in the Model step (Back), or later in Settings > Models.";

// An error whose message takes two lines in the done step's status line.
inline constexpr std::string_view kLongError =
    "The speech engine stopped while it was loading the model; it is started again for the next dictation.";

inline const std::vector<Shot>& tour() {
  static const std::vector<Shot> shots = {
      {"wizard-1-welcome", Where::Wizard, "Welcome", 0, {"Step 1 of 8 — Welcome", "Everything runs on your machine."}},
      {"wizard-2-microphone", Where::Wizard, "Microphone", 1,
       {"Step 2 of 8 — Microphone", "Tavlo Vadader needs microphone access to capture what you say."}},
      {"wizard-3-permissions", Where::Wizard, "Permissions", 2,
       {"Step 3 of 8 — Permissions", "System permissions", "Accessibility", "Input Monitoring"}},
      {"wizard-4-hotkeys", Where::Wizard, "Hotkeys", 3, {"Step 4 of 8 — Hotkeys", "Push-to-talk", "Toggle"}},
      {"wizard-5-language", Where::Wizard, "Language", 4,
       {"Step 5 of 8 — Language", "English", "Norsk", "Mixed / auto-detect"}},
      {"wizard-6-model", Where::Wizard, "Model", 5,
       {"Step 6 of 8 — Model", "Detected hardware tier:", "Recommended for your language:"}},
      {"wizard-7-cleanup", Where::Wizard, "Cleanup", 6,
       {"Step 7 of 8 — Cleanup", "Ollama not detected", "Ollama endpoint: http://127.0.0.1:9/"}},
      {"wizard-8-done", Where::Wizard, "Done", 7,
       {"Step 8 of 8 — Done", "You’re set up", "Ready — hold the hotkey and speak."}},
      // The smallest window the hub allows, with an error under the try-it box.
      {"wizard-8-done-error-760x520", Where::Wizard, "Done", 7, {"Step 8 of 8 — Done", kLongError}, 760, 520, kLongError},
      {"wizard-8-done-no-model", Where::Wizard, "Done", 7, {"Step 8 of 8 — Done", kModelMissing}, 0, 0, {}, true},
      {"hub-general", Where::Hub, "General", 0, {"Hotkeys", "Injection", "Dictation", "Startup & pill"}},
      {"hub-models", Where::Hub, "Models", 0, {"Detected: ", "recommended model highlighted below.", "Size", "Active", "Download"}},
      {"hub-cleanup", Where::Hub, "Cleanup", 0, {"Cleanup intensity", "not reachable", "Fall back to rule-based cleanup"}},
      {"hub-privacy", Where::Hub, "Privacy", 0,
       {"System permissions", "Local-only", "No telemetry, no cloud", "Keep transcript history"}},
      {"hub-history", Where::Hub, "History", 0, {"Clear all", "Meeting moved to Thursday at ten.", "Re-inject raw"}},
      {"hub-about", Where::Hub, "About", 0, {"What's new in 0.1.11", "Check for updates", "View full history →"}},
      {"pill-idle", Where::Pill, "idle", 0, {}},
      {"pill-listening", Where::Pill, "listening", 0, {}},
      {"pill-transcribing", Where::Pill, "transcribing", 0, {}},
      {"pill-injecting", Where::Pill, "injecting", 0, {}},
      // The longest notice, and the most common one.
      {"pill-error", Where::Pill, "error", 0, {"!", "Focus changed — saved to History"}},
  };
  return shots;
}

}  // namespace tw::screens
