/*
 * Spawns a program that talks to this process through one socket pair, and later reaps it. start
 * creates the process and pipe() exposes the parent's end. wait(), which the destructor also runs,
 * closes that end before blocking on the child, so the child sees the end of its input.
 */
#include "support/PrivilegedProcess.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvo::support {

Result<std::unique_ptr<PrivilegedProcess>>
PrivilegedProcess::start(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return Error::posix(EINVAL, "no program to start");
    }
    int pair[2];
    // SOCK_CLOEXEC keeps both ends from reaching the child as extra descriptors. The dup2 copies
    // onto standard input and output do not carry the flag, so the child still gets those.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return Error::posix(errno, "socketpair");
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn treats args[0] as a path and does no PATH search.
    int error = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's end whether or not spawning worked, so its reads reach end of
    // stream once the child exits.
    close(pair[1]);
    if (error != 0) {
        close(pair[0]);
        return Error::posix(error, "starting " + argv[0]);
    }
    return std::unique_ptr<PrivilegedProcess>(new PrivilegedProcess(pid, pair[0]));
}

PrivilegedProcess::~PrivilegedProcess() {
    wait();
}

void PrivilegedProcess::closePipe() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

int PrivilegedProcess::wait() {
    closePipe();
    while (!reaped_) {
        // Only EINTR leads to a retry. Any other failure also counts as reaped and leaves status_
        // as it was, which is 0 if it was never set.
        if (waitpid(pid_, &status_, 0) == pid_ || errno != EINTR) {
            reaped_ = true;
        }
    }
    return status_;
}

} // namespace tarvo::support
