#pragma once
// Addresses on the Ollama server. Pure; any thread.

#include <string>
#include <string_view>

namespace tw::cleanup {

// `base` without any of its trailing "/", followed by `path` ("/api/chat").
std::string ollama_endpoint(std::string_view base, std::string_view path);

}  // namespace tw::cleanup
