// Types a long text of characters outside the keymap (rounds of spare keycodes) into the
// focused window, for a test to kill it part-way. Once its first round is mapped it writes
// --ready.
//
//   tw_type_until_killed --ready FILE

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/linux/x11_desktop_services.h"

int main(int argc, char** argv) {
  std::string ready;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--ready") ready = argv[i + 1];
  if (ready.empty() || !gtk_init_check(&argc, &argv)) return 2;
  auto desktop = tw::platform::make_x11_desktop_services();
  auto synth = desktop->open_input_synth();
  if (!synth) return 3;
  std::string text;
  for (gunichar c = 0x4e00; c < 0x4e00 + 2000; ++c) {
    char buf[8];
    text.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
  }
  bool told = false;
  auto r = (*synth)->type_string(text, [&] {
    if (!told) {
      told = true;
      if (FILE* f = std::fopen(ready.c_str(), "w")) std::fclose(f);
    }
    return false;
  });
  return r ? 0 : 1;
}
