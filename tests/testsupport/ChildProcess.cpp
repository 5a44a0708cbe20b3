/*
 * Fork-and-exec helpers for background programs whose output goes to a log file. stopChild sends
 * SIGTERM, waits up to about five seconds (500 polls of 10 ms) for the child to exit, then sends
 * SIGKILL and reaps the child.
 */
#include "tests/testsupport/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarvo::test {

pid_t spawnWithLog(const std::vector<std::string>& argv, const std::filesystem::path& log,
                   const std::vector<std::string>& environment, bool newSession) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (newSession) {
            setsid();
        }
        // Standard output and standard error share one descriptor, so their lines interleave in
        // the log. The dup2 copies do not inherit O_CLOEXEC.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(null, STDIN_FILENO);
        for (const auto& variable : environment) {
            // Runs only in the child. The strings remain valid until execvp copies the
            // environment.
            putenv(const_cast<char*>(variable.c_str()));
        }
        std::vector<char*> args;
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        // execvp searches PATH; 127 signals a failed exec. A failed fork returns -1 to the caller.
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void stopChild(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Checked once more after the loop, so a child that exited during the last sleep is not
    // killed.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

} // namespace tarvo::test
