#include <mutex>
#include <set>
#include <string>

#include "common/format.h"
#include "models/download.h"

namespace tw::models {

namespace in_flight {

struct IdSet {
  std::mutex mu;
  std::set<std::string, std::less<>> ids;
};

// The process-wide set of model ids being downloaded; never freed, so a download still
// running while static destructors do finds it intact.
IdSet& IN_FLIGHT() {
  static IdSet* set = new IdSet();
  return *set;
}

}  // namespace in_flight

Result<InFlight> InFlight::acquire(std::string_view id) {
  auto& set = in_flight::IN_FLIGHT();
  std::lock_guard lk(set.mu);
  if (!set.ids.emplace(id).second) return fail(format("{} is already downloading", id));
  return InFlight(std::string(id));
}

InFlight::InFlight(std::string id) : id_(std::move(id)) {}

InFlight::InFlight(InFlight&& other) noexcept : id_(std::move(other.id_)) { other.id_.reset(); }

InFlight& InFlight::operator=(InFlight&& other) noexcept {
  if (this != &other) {
    release();
    id_ = std::move(other.id_);
    other.id_.reset();
  }
  return *this;
}

InFlight::~InFlight() { release(); }

void InFlight::release() {
  if (!id_) return;
  auto& set = in_flight::IN_FLIGHT();
  std::lock_guard lk(set.mu);
  set.ids.erase(*id_);
  id_.reset();
}

}  // namespace tw::models
