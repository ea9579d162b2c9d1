// A program that needs the speech-activity library beside it, as the installed program
// does: copied into a folder without that library, it cannot be loaded.

#include <onnxruntime_c_api.h>

int main() { return OrtGetApiBase() != nullptr ? 0 : 1; }
