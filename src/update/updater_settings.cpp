#include "update/updater_settings.h"

#include "update/limits.h"

namespace tw::update {

std::string_view built_in_endpoint() { return TW_UPDATE_ENDPOINT; }

std::string_view built_in_pubkey() { return TW_UPDATE_PUBKEY; }

std::chrono::milliseconds built_in_start_limit() { return Limits{}.start_limit; }

}  // namespace tw::update
