#include "DisplaySession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvo::test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(15);

// Starts `argv` (looked up on PATH) with `fd` as its descriptor 3 and its
// output in `logPath`; -1 when it cannot be started. The program is stopped
// when this test program ends, even by a crash.
pid_t spawnWithFd(const std::vector<std::string>& argv, int fd,
                  const std::filesystem::path& logPath) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || null < 0) {
        close(log);
        close(null);
        return -1;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent || dup2(null, STDIN_FILENO) < 0 || dup2(log, STDOUT_FILENO) < 0 ||
            dup2(log, STDERR_FILENO) < 0 || dup2(fd, 3) < 0) {
            _exit(127);
        }
        if (fd == 3) {
            fcntl(3, F_SETFD, 0); // dup2 onto itself leaves close-on-exec set
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    close(log);
    close(null);
    return pid;
}

// The first line the program writes to `fd`, waiting at most kStartLimit.
std::string readLine(int fd) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return {};
        }
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return {};
        }
        char buffer[256];
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return {};
        }
        line.append(buffer, static_cast<std::size_t>(count));
    }
    return line.substr(0, line.find('\n'));
}

// Starts a program that announces readiness by writing one line to its
// descriptor 3; returns the line (empty when it failed) and sets `pid`.
std::string startAnnouncing(const std::vector<std::string>& argv,
                            const std::filesystem::path& logPath, pid_t& pid) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    pid = spawnWithFd(argv, fds[1], logPath);
    close(fds[1]);
    std::string line = pid > 0 ? readLine(fds[0]) : std::string();
    close(fds[0]);
    return line;
}

void stop(pid_t& pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

} // namespace

DisplaySession::DisplaySession() {
    char pattern[] = "/tmp/tarvo-display-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        problem_ = "cannot make a temporary folder";
        return;
    }
    folder_ = pattern;
    auto number = startAnnouncing(
        {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
        folder_ / "xvfb.log", xvfbPid_);
    if (number.empty()) {
        problem_ = "Xvfb could not be started";
        return;
    }
    display_ = ":" + number;
    busAddress_ = startAnnouncing({"dbus-daemon", "--session", "--nofork", "--print-address=3",
                                   "--address=unix:path=" + (folder_ / "bus").string()},
                                  folder_ / "bus.log", busPid_);
    if (busAddress_.empty()) {
        problem_ = "no session bus could be started";
        return;
    }
    ready_ = true;
}

DisplaySession::~DisplaySession() {
    stop(busPid_);
    stop(xvfbPid_);
    if (!folder_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
}

void DisplaySession::exportEnvironment() const {
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
}

} // namespace tarvo::test
