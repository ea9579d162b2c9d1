#pragma once
// Shared pieces of the speech-server tests: temporary folders, environment overrides,
// model files for the fake and the real server, and process checks.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "fakes/scoped_env.h"
#include "fakes/temp_dir.h"
#include "fakes/wait_limit.h"

namespace tw::stt::testing {

namespace fs = std::filesystem;

using tw::testing::TempDir;

using tw::testing::ScopedEnv;

void write_file(const fs::path& path, std::string_view content);
std::string read_file(const fs::path& path);
// Copies `from` to `to` with execute permission.
void copy_executable(const fs::path& from, const fs::path& to);

// Helper programs built with the tests.
fs::path fake_server();
fs::path real_server();
fs::path reparent_helper();

// Writes a random-weight model for the real server into `path`. Fails the test on error.
void make_real_model(const fs::path& path, unsigned seed = 1);

// Whether the process is gone: no such process, or a zombie nobody has reaped yet.
bool process_gone(pid_t pid);
// For a child of this process: whether it has ended and can be waited for, without
// reaping it. (A killed multi-threaded process shows as a zombie in /proc before that.)
bool child_ended(pid_t pid);
// Whether the process exists at all (a zombie included).
bool process_exists(pid_t pid);
// The parent of a process, from /proc.
std::optional<pid_t> parent_of(pid_t pid);

// Polls `done` every 10 ms until it holds or `limit` passes; returns its last answer.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = tw::testing::kWaitLimit);

// 16 kHz samples of a quiet tone.
std::vector<float> tone(std::size_t n, float amplitude = 0.1f);

}  // namespace tw::stt::testing
