#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo::test {

// Starts `argv` (looked up on PATH) with standard input from /dev/null and
// its output in `log`, with `environment` ("NAME=value") added; in a session
// of its own when `newSession` is set. Its PID, or -1.
pid_t spawnWithLog(const std::vector<std::string>& argv, const std::filesystem::path& log,
                   const std::vector<std::string>& environment = {}, bool newSession = false);

// Sends SIGTERM to a child of ours, waits a bounded time, then kills it.
void stopChild(pid_t pid);

} // namespace tarvo::test
