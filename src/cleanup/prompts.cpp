#include "cleanup/prompts.h"

namespace tw::cleanup {

std::optional<std::string_view> task_text(config::CleanupIntensity intensity) {
  switch (intensity) {
    case config::CleanupIntensity::Light: return TASK_LIGHT;
    case config::CleanupIntensity::Medium: return TASK_MEDIUM;
    case config::CleanupIntensity::High: return TASK_HIGH;
    case config::CleanupIntensity::None: break;
  }
  return std::nullopt;
}

std::string system_prompt(std::string_view task) {
  std::string out;
  out.reserve(SYSTEM_PROMPT.size() + 2 + task.size());
  out.append(SYSTEM_PROMPT).append("\n\n").append(task);
  return out;
}

}  // namespace tw::cleanup
