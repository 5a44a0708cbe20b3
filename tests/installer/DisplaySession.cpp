#include "DisplaySession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvo::test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(15);

// Starts `argv` (looked up on PATH) with `fd` as its descriptor 3 and
// standard error in `logPath`; -1 when it cannot be started.
pid_t spawnWithFd(const std::vector<std::string>& argv, int fd,
                  const std::filesystem::path& logPath) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, fd, 3);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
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
