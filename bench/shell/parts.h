#pragma once
// The three measurements of the shell benchmark; each prints its own lines.

namespace tw::shell::bench {

// Spawn to "ready", to the speech server answering and to the prewarm's end, against a
// bare whisper-server spawned to answering with the same model; `rounds` interleaved.
void cold_start(int rounds);
// Key release to the text in the focused window, against the speech server's own request
// time for the same gated audio.
void release_to_text(int rounds);
// CPU time, context switches and resident memory of the idle program over `seconds`.
void idle(int seconds);

}  // namespace tw::shell::bench
