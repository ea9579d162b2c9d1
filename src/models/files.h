#pragma once
// Where model files live: TW_MODEL_PATH, the user's model folder, and the development
// fallback. A model id never becomes part of a path; only catalogue file names do.
// Stateless: every call looks at the environment and the disk afresh. Any thread.

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace tw::models {

// binaries/models of the source tree, fixed when the program is built.
std::filesystem::path dev_model_dir();

// The file the speech server is to load: TW_MODEL_PATH when set (for every id), else the
// catalogue file in the user's model folder, else in the development fallback folder.
Result<std::filesystem::path> resolve_model_path(std::string_view id);
Result<std::filesystem::path> resolve_model_path(std::string_view id,
                                                 const std::filesystem::path& dev_dir);

// "<data dir>/tavlo-whisper/models"; not created here. Fails with "no platform data
// directory" when there is no per-user data folder.
Result<std::filesystem::path> user_model_dir();

// Removes a downloaded model from the user's model folder, and nothing else: never the
// TW_MODEL_PATH file, the development fallback or a partial download.
Result<void> delete_model(std::string_view id, std::string_view active_id);

// "unknown model id "{}"" for `id`.
std::string unknown_model_text(std::string_view id);

}  // namespace tw::models
