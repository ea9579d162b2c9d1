#pragma once
// The restart after an install: the exit path of the event loop runs as for a quit, and
// then, instead of ending, the process becomes the installed executable with the same
// arguments and environment.

#include <filesystem>

namespace tw::update {

// Any thread. Remembers `program` for restart_if_requested.
void request_restart(const std::filesystem::path& program);

// Main thread, at the very end of the process. Without a request it returns at once.
// With one it replaces the process (descriptors from 3 up are not inherited); it returns
// only when that fails, after saying so on standard error.
void restart_if_requested();

// Blocks the calling thread for good: the caller's answer is never given, the process
// restarts before.
[[noreturn]] void wait_for_restart();

}  // namespace tw::update
