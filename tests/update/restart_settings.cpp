// The update test program's updater settings: the test's endpoint, key and start limit,
// given through its environment. They stand in for the build's own settings object.

#include <cstdlib>
#include <string>

#include "update/limits.h"
#include "update/updater_settings.h"

namespace tw::update {

namespace {

std::string_view from_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string_view built_in_endpoint() { return from_env("TW_TEST_UPDATE_ENDPOINT"); }

std::string_view built_in_pubkey() { return from_env("TW_TEST_UPDATE_PUBKEY"); }

std::chrono::milliseconds built_in_start_limit() {
  const std::string_view ms = from_env("TW_TEST_UPDATE_START_LIMIT_MS");
  return ms.empty() ? Limits{}.start_limit : std::chrono::milliseconds(std::stoll(std::string(ms)));
}

}  // namespace tw::update
