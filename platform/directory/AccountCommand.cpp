/*
 * Runs an account program straight from its path with posix_spawn, with no PATH search and no
 * shell. It waits for the program, retrying on EINTR, and answers its exit status, or 128 plus the
 * signal that ended it.
 */
#include "platform/directory/AccountCommand.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarvo::directory {

Result<int> spawnAccountCommand(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return Error::posix(EINVAL, "empty command");
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn reports its failure as its return value, not through errno.
    if (int err = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ); err != 0) {
        return Error::posix(err, "start " + argv[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error::posix(errno, "wait for " + argv[0]);
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace tarvo::directory
