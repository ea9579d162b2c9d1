// The running program's figures on the test desktop:
//   scripts/test-desktop run build/bench/shell/shell_bench [cold|release|release-pulls|idle|recording|all] [n] [program]
// n: rounds for cold and release-pulls, starts for release (default 5), seconds for idle
// (default 60) and recording (default 30). program: another build of the program to measure
// (for release-pulls, its pull program; "all" then leaves release-pulls out).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "parts.h"

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "all";
  int n = argc > 2 ? std::atoi(argv[2]) : 0;
  tw::shell::bench::Program program;
  if (argc > 3) program = argv[3];
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "shell_bench: no X display; run it under scripts/test-desktop run\n");
    return 1;
  }
  using namespace tw::shell::bench;
  const bool all = what == "all";
  auto count = [&](int fallback) { return n > 0 && !all ? n : fallback; };
  // Every measurement asked for runs, even after one had nothing to compare; the status
  // says whether any had.
  bool measured = true, known = all;
  auto run = [&](const char* name, bool asked, auto&& measure) {
    if (what == name) known = true;
    if (asked || what == name) measured = measure() && measured;
  };
  run("cold", all, [&] { return cold_start(count(5), program); });
  run("release", all, [&] { return release_to_text(count(5), program); });
  // Another build's pull program is named only on its own.
  run("release-pulls", all && !program, [&] { return release_beside_pulls(count(5), program); });
  run("idle", all, [&] { return idle(count(60), program); });
  run("recording", all, [&] { return recording(count(30), program); });
  if (!known) {
    std::fprintf(stderr, "shell_bench: no measurement named \"%s\"\n", what.c_str());
    return 2;
  }
  return measured ? 0 : 1;
}
