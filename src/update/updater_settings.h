#pragma once
// The updater's settings as the build fixed them (the update endpoint and the public key).
// They sit in an object file of their own, so a test program can link different ones.

#include <chrono>
#include <string_view>

namespace tw::update {

std::string_view built_in_endpoint();
std::string_view built_in_pubkey();  // empty when the build has none
// How long a new version has after an update restart to be ready (Limits::start_limit).
std::chrono::milliseconds built_in_start_limit();

}  // namespace tw::update
