#include "app/stage_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

std::error_code flush_to_disk(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code ec;
  if (::fsync(fd) != 0) ec = {errno, std::generic_category()};
  ::close(fd);
  return ec;
}

// The copy is made under a name no lookup uses and renamed into place once complete: any
// file under the final name counts as the user's copy and is never staged again, so a
// copy cut short (a full disk) must not stay there.
std::error_code copy_into_place(const fs::path& source, const fs::path& dest) {
  const fs::path staging = fs::path(dest) += ".staging";
  std::error_code ec;
  fs::copy_file(source, staging, fs::copy_options::overwrite_existing, ec);
  if (!ec) ec = flush_to_disk(staging);
  if (!ec) fs::rename(staging, dest, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(staging, ignored);
  }
  return ec;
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
  ec = copy_into_place(source, dest);
  if (ec) {
    diag(format("bundled model copy failed: {}", ec.message()));
    return;
  }
  diag(format("staged bundled model to {}", dest));
}

}  // namespace tw::app
