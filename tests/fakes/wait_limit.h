#pragma once
// How long the tests' polling helpers wait, unless told otherwise, for something that is
// bound to happen: a window focused, a page's script run, a process gone. It bounds a
// wait that ends as soon as the thing happens, so it only decides how late a failure is
// reported. The suite runs many desktop tests at once beside other builds, and there what
// takes a second alone has taken over ten; speed is measured in bench/, not here.

#include <chrono>

namespace tw::testing {

inline constexpr std::chrono::milliseconds kWaitLimit{30'000};

}  // namespace tw::testing
