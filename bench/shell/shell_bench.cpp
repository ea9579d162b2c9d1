// The running program's figures on the test desktop:
//   scripts/test-desktop run build/bench/shell/shell_bench [cold|release|idle|all] [n]
// n: rounds for cold and release (default 5), seconds for idle (default 60).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "parts.h"

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "all";
  int n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "shell_bench: no X display; run it under scripts/test-desktop run\n");
    return 1;
  }
  using namespace tw::shell::bench;
  if (what == "cold" || what == "all") cold_start(n > 0 ? n : 5);
  if (what == "release" || what == "all") release_to_text(n > 0 ? n : 5);
  if (what == "idle" || what == "all") idle(n > 0 && what == "idle" ? n : 60);
  return 0;
}
