// The update test program's updater settings: the test's endpoint and key, given through
// its environment. They stand in for the build's own settings object.

#include <cstdlib>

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

}  // namespace tw::update
