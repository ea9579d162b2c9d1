#pragma once
// The measurements of the shell benchmark; each prints its own lines. `program` is the
// program to measure, the build tree's when unset (an older build, to compare against).
// Each returns false, after saying why on standard error, when it had nothing to compare.

#include <optional>
#include <string>

namespace tw::shell::bench {

using Program = std::optional<std::string>;

// Spawn to "ready", to the tray on D-Bus, to the speech server answering and to the
// prewarm's end, against a bare whisper-server spawned to answering with the same model;
// `rounds` interleaved, both polled alike.
bool cold_start(int rounds, const Program& program);
// Key release to the text in the focused window, the first dictation after a start and
// later ones, over `starts` starts, each against a bare request of the same WAV.
bool release_to_text(int starts, const Program& program);
// The same, the first dictation and later ones over `rounds` pairs of starts of the pull
// program (the default: the build tree's): one start plain, one with eight model pulls that
// its test page asked for through the bridge, held open by a stand-in Ollama for the whole
// start; order alternating, medians of both and their ratio.
bool release_beside_pulls(int rounds, const Program& program);
// CPU time, wake-ups and memory of the program, its page processes and the speech server,
// idle over `seconds` after the start and again after one dictation.
bool idle(int seconds, const Program& program);
// The same during a recording of `seconds` with the push-to-talk key held.
bool recording(int seconds, const Program& program);

}  // namespace tw::shell::bench
