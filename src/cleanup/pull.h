#pragma once
// One progress line of Ollama's streamed model pull. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::cleanup {

struct PullProgress {
  std::string status;
  std::optional<std::uint64_t> total;      // only a non-negative integer counts
  std::optional<std::uint64_t> completed;  // likewise
  bool done = false;                       // status is "success"

  bool operator==(const PullProgress&) const = default;
};

// The progress a line reports; nothing for a line that is not JSON, has an `error` member
// of any type, or has no string `status`.
std::optional<PullProgress> parse_pull_line(std::string_view line);

// {completed, done, status, total}, absent numbers as null.
nlohmann::json to_json(const PullProgress& progress);

}  // namespace tw::cleanup
