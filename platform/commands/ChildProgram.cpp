/*
 * Starts a program with posix_spawnp, with its standard output redirected into a pipe. The parent
 * reads that pipe to end of file, then waits for the child and records its exit status.
 */
#include "platform/commands/ChildProgram.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvo::commands {

Result<ChildProgram> ChildProgram::run(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return Error::posix(EINVAL, "empty command");
    }
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 file action gives the child an
    // inheritable copy of the write end as its stdout.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return Error::posix(errno, "pipe for " + argv[0]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its own write end before reading; otherwise read would never see end of
    // file and the loop would block.
    close(out[1]);
    if (error != 0) {
        close(out[0]);
        return Error::posix(error, "cannot start " + argv[0]);
    }
    ChildProgram result;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(out[0], buffer, sizeof buffer);
        if (count > 0) {
            result.output.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error::posix(errno, "waiting for " + argv[0]);
        }
    }
    // For example, a child killed by signal 9 gets status 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace tarvo::commands
