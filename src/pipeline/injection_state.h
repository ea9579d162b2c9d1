#pragma once
// The text last handed to injection. Utterance processing and reinject_history store it
// before injecting and empty it after a successful injection; nothing reads it back
// except tests and the test-mode checks.

#include <mutex>
#include <string>

namespace tw::pipeline {

struct InjectionState {
  std::mutex mu;
  std::string text;
};

}  // namespace tw::pipeline
