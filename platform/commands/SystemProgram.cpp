/*
 * Starts the first executable candidate with posix_spawn, passing our environment and standard
 * streams, and waits for it so the caller gets its exit status.
 */
#include "platform/commands/SystemProgram.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvo::commands {

int runSystemProgram(std::span<const char* const> candidates, std::span<const std::string> args) {
    for (const char* program : candidates) {
        if (access(program, X_OK) != 0) {
            continue;
        }
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        // Only the first executable candidate is tried. If it fails to start, the answer is 127
        // and later candidates are not tried.
        if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) {
            return 127;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                return 127;
            }
        }
        // A child killed by a signal answers 128 plus the signal number; for example, SIGTERM (15)
        // gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return 127;
}

} // namespace tarvo::commands
