#include "update/updater_settings.h"

namespace tw::update {

std::string_view built_in_endpoint() { return TW_UPDATE_ENDPOINT; }

std::string_view built_in_pubkey() { return TW_UPDATE_PUBKEY; }

}  // namespace tw::update
