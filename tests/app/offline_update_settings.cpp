// Updater settings for test programs that run the update commands without an update
// host: the endpoint is a loopback port nothing listens on, so a check fails at once and
// never leaves the machine. Linked before the build's own settings library, it takes
// their place.
#include "update/limits.h"
#include "update/updater_settings.h"

namespace tw::update {

std::string_view built_in_endpoint() { return "http://127.0.0.1:9/latest.json"; }

std::string_view built_in_pubkey() { return ""; }

std::chrono::milliseconds built_in_start_limit() { return Limits{}.start_limit; }

}  // namespace tw::update
