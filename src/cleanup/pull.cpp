#include "cleanup/pull.h"

namespace tw::cleanup {

namespace {

std::optional<std::uint64_t> count_member(const nlohmann::json& line, const char* key) {
  auto it = line.find(key);
  // The reader keeps every non-negative integer unsigned; negatives and fractions are not.
  if (it == line.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

nlohmann::json count_json(const std::optional<std::uint64_t>& n) {
  return n ? nlohmann::json(*n) : nlohmann::json(nullptr);
}

}  // namespace

std::optional<PullProgress> parse_pull_line(std::string_view line) {
  auto json = nlohmann::json::parse(line, nullptr, false);
  if (!json.is_object() || json.contains("error")) return std::nullopt;
  auto status = json.find("status");
  if (status == json.end() || !status->is_string()) return std::nullopt;
  PullProgress p{.status = status->get<std::string>(),
                 .total = count_member(json, "total"),
                 .completed = count_member(json, "completed")};
  p.done = p.status == "success";
  return p;
}

nlohmann::json to_json(const PullProgress& p) {
  // nlohmann::json keeps object keys sorted, as the event's objects are written.
  return {{"status", p.status}, {"total", count_json(p.total)}, {"completed", count_json(p.completed)},
          {"done", p.done}};
}

}  // namespace tw::cleanup
