#include "app/app_context.h"

#ifdef TW_ICON_EMBED
// The bytes come straight from the icon file at build time; nothing is read at run time.
__asm__(
    ".pushsection .rodata.tw_app_icon,\"a\",@progbits\n"
    ".hidden tw_app_icon_begin\n"
    ".globl tw_app_icon_begin\n"
    "tw_app_icon_begin:\n"
    ".incbin \"" TW_ICON_EMBED "\"\n"
    ".hidden tw_app_icon_end\n"
    ".globl tw_app_icon_end\n"
    "tw_app_icon_end:\n"
    ".popsection\n");

extern "C" const std::uint8_t tw_app_icon_begin[];
extern "C" const std::uint8_t tw_app_icon_end[];
#endif

namespace tw::app {

std::span<const std::uint8_t> bundled_icon_png() {
#ifdef TW_ICON_EMBED
  return {tw_app_icon_begin, tw_app_icon_end};
#else
  return {};
#endif
}

}  // namespace tw::app
