#include "app/stage_model.h"

#include <filesystem>
#include <system_error>

#include "common/diag.h"
#include "common/format.h"
#include "models/models.h"

namespace tw::app {

namespace fs = std::filesystem;

namespace {
constexpr const char* kBundledFile = "ggml-base.en-q5_1.bin";

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A link whose target is gone is no user copy; it is removed rather than followed, so the
// copy never writes wherever the link points.
void remove_dangling_link(const fs::path& p) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(p, ec)) && !fs::exists(p, ec)) fs::remove(p, ec);
}
}  // namespace

void stage_bundled_model(AppHandle& app) {
  auto dir = models::user_model_dir();
  if (!dir) return;
  const fs::path dest = *dir / kBundledFile;
  if (regular_file(dest)) return;
  auto resources = app.resource_dir();
  if (!resources) return;
  const fs::path source = *resources / "models" / kBundledFile;
  if (!regular_file(source)) return;
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return;
  remove_dangling_link(dest);
  fs::copy_file(source, dest, ec);
  if (ec) {
    diag(format("bundled model copy failed: {}", ec.message()));
    return;
  }
  diag(format("staged bundled model to {}", dest));
}

}  // namespace tw::app
