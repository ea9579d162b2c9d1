#pragma once
// Cleanup of one transcript by a local Ollama server, with validation of its answer.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "config/config.h"

namespace tw::cleanup {

// The cleaned text, or nothing (the caller's fallback applies). Never an error; at most one
// diagnostic line. Blocks for the exchange (at most cleanup.timeoutMs). Any thread.
std::optional<std::string> try_ollama(const config::Config& settings, std::string_view transcript);

// Success, or the reason the output does not look like a cleaned transcript.
Result<void> validate_output(std::string_view input, std::string_view output);

}  // namespace tw::cleanup
