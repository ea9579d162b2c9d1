#include "fakes/fake_controls.h"

namespace tw::testing {

Result<void> FakeCaptureControl::start(AppHandle&) {
  starts_.fetch_add(1);
  std::lock_guard lk(mu_);
  if (start_error_) return fail(*start_error_);
  return {};
}

void FakeCaptureControl::stop() { stops_.fetch_add(1); }

void FakeCaptureControl::set_start_error(std::optional<std::string> error) {
  std::lock_guard lk(mu_);
  start_error_ = std::move(error);
}

}  // namespace tw::testing
