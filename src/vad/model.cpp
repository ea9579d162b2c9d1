#include "vad/model.h"

// The bytes are assembled straight from the converted file (no generated source), and
// aligned for the runtime, which reads them in place; nothing is read from disk at run time.
__asm__(
    ".pushsection .rodata.tw_silero_model,\"a\",@progbits\n"
    ".balign 64\n"
    ".hidden tw_silero_model_begin\n"
    ".globl tw_silero_model_begin\n"
    "tw_silero_model_begin:\n"
    ".incbin \"" TW_SILERO_EMBED "\"\n"
    ".hidden tw_silero_model_end\n"
    ".globl tw_silero_model_end\n"
    "tw_silero_model_end:\n"
    ".popsection\n");

extern "C" const unsigned char tw_silero_model_begin[];
extern "C" const unsigned char tw_silero_model_end[];

namespace tw::vad {

std::span<const unsigned char> silero_model() {
  return {tw_silero_model_begin, tw_silero_model_end};
}

}  // namespace tw::vad
