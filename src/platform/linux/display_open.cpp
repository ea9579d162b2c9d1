#include <gtk/gtk.h>

#include <string>

#include "common/env.h"
#include "common/format.h"
#include "platform/display.h"

namespace tw::platform {

Result<void> open_display(std::string_view program_name, std::string_view program_class) {
  // Both must be set before the display opens, or the first windows miss them.
  g_set_prgname(std::string(program_name).c_str());
  gdk_set_program_class(std::string(program_class).c_str());
  if (gtk_init_check(nullptr, nullptr)) return {};
  auto display = env_var("DISPLAY");
  if (!display || display->empty()) return fail("cannot open the display: DISPLAY is not set");
  return fail(format("cannot open the display \"{}\"", *display));
}

}  // namespace tw::platform
