#include "models/files.h"

#include <system_error>

#include "common/env.h"
#include "common/format.h"
#include "models/catalogue.h"
#include "platform/paths.h"

namespace tw::models {

namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows symbolic links
}

}  // namespace

std::string unknown_model_text(std::string_view id) { return format("unknown model id \"{}\"", id); }

fs::path dev_model_dir() { return fs::path(TW_SOURCE_DIR) / "binaries" / "models"; }

Result<fs::path> resolve_model_path(std::string_view id) { return resolve_model_path(id, dev_model_dir()); }

Result<fs::path> resolve_model_path(std::string_view id, const fs::path& dev_dir) {
  if (auto forced = env_var("TW_MODEL_PATH")) {
    if (regular_file(*forced)) return fs::path(*forced);
    return fail(format("TW_MODEL_PATH does not exist: {}", *forced));
  }
  const ModelSpec* entry = by_id(id);
  if (entry == nullptr) return fail(unknown_model_text(id));
  if (auto dir = user_model_dir()) {
    fs::path p = *dir / entry->file_name;
    if (regular_file(p)) return p;
  }
  fs::path dev = dev_dir / entry->file_name;
  if (regular_file(dev)) return dev;
  return fail(format(
      "model \"{}\" ({}) not found; download it via the Models page or run scripts/fetch-whisper-cpp.sh",
      id, entry->file_name));
}

Result<fs::path> user_model_dir() {
  auto data = paths::data_dir();
  if (!data) return fail("no platform data directory");
  return *data / "tavlo-whisper" / "models";
}

Result<void> delete_model(std::string_view id, std::string_view active_id) {
  if (id == active_id) return fail("cannot delete the active model; select another model first");
  const ModelSpec* entry = by_id(id);
  if (entry == nullptr) return fail(unknown_model_text(id));
  auto dir = user_model_dir();
  if (!dir) return fail(dir.error());
  fs::path file = *dir / entry->file_name;
  if (!regular_file(file)) return fail(format("model {} is not in the user model directory", id));
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace tw::models
