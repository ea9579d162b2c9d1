#pragma once
// Staging of the model shipped with the program.

#include "platform/app_handle.h"

namespace tw::app {

// Copies "ggml-base.en-q5_1.bin" from the "models" folder of the resource folder into the
// user's model folder when the user has no copy there yet (whatever its size or content).
// Reports only on standard error: one line on success or on a failed copy, nothing when
// there is nothing to do. The copy appears under its final name only once complete; a
// failed one leaves nothing behind. Run once by the setup step, synchronously.
void stage_bundled_model(AppHandle& app);

}  // namespace tw::app
