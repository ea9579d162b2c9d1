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
  fs::copy_file(source, dest, ec);
  if (ec) {
    diag(format("bundled model copy failed: {}", ec.message()));
    return;
  }
  diag(format("staged bundled model to {}", dest));
}

}  // namespace tw::app
