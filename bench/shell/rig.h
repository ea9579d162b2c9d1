#pragma once
// The dictation rig of the shell benchmarks: a home, a microphone, the speech stand-in that
// hears the test phrase, and the push-to-talk keys pressed through XTest.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "measure.h"
#include "shell/fixture.h"
#include "shell/microphone.h"

struct _XDisplay;  // Xlib's Display, whose header's macros would clash with the names here

namespace tw::shell::bench {

struct Rig {
  testing::Home home;
  testing::Microphone mic{"bench"};
  testing::SpeechServer server = testing::SpeechServer::sphinx();
  std::vector<float> speech;
  _XDisplay* display = nullptr;
  std::optional<std::string> program;  // the build tree's program when unset

  Rig();
  ~Rig();
  Rig(const Rig&) = delete;

  // The program on this rig, once its prewarm has settled; nothing when it did not. Its
  // Ollama is at `ollama`, else at a port where nothing answers.
  std::unique_ptr<testing::App> start(testing::EnvChanges env = {}, std::optional<std::string> ollama = {});
  // Presses or releases the push-to-talk keys; the moment the X server has them.
  Clock::time_point keys(bool press);
  // One dictation of the phrase into a fresh window; release to the text's arrival in ms.
  std::optional<double> dictate(testing::App& app);
  // The pids of the program's page processes (its children other than `server_pid`).
  std::vector<pid_t> helpers(testing::App& app, pid_t server_pid) const;
  // A Watch over the program, each of its helpers (by name and pid) and the speech server.
  Watch watch(testing::App& app) const;
};

// The program's command name for a pid, as /proc gives it.
std::string process_name(pid_t pid);

}  // namespace tw::shell::bench
