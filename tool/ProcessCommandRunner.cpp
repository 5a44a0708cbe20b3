/*
 * Runs a command as a child process. The name is resolved against the search path unless it holds
 * a slash. Stdin and a shared stdout/stderr are wired to pipes, and one poll loop feeds the input
 * while draining the output before the child is reaped. When effective uid is 0 but real uid is
 * not, the child sets its uid to 0 before exec.
 */
#include "tool/ProcessCommandRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ProgramBundle.h"
#include "support/SearchPath.h"

namespace tarvo::tool {

namespace {

// Owns both ends of a pipe and closes any open end on destruction, so each early return in run
// releases its descriptors. A closed end is reset to -1 so it is never closed twice.
struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) {
            close(read);
            read = -1;
        }
    }
    void closeWrite() {
        if (write >= 0) {
            close(write);
            write = -1;
        }
    }
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        read = fds[0];
        write = fds[1];
        return true;
    }
};

// Feeds `input` to the child and collects its output until both are done.
void exchange(Pipe& in, Pipe& out, std::string_view input, std::string& output) {
    std::size_t written = 0;
    // With no input, stdin is closed at once so the child sees end of file instead of waiting.
    if (input.empty()) {
        in.closeWrite();
    }
    // Loops until the output pipe reaches end of file or fails; the write side is polled only
    // while it is still open.
    while (out.read >= 0) {
        pollfd fds[2] = {{out.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
        if (poll(fds, in.write >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (in.write >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            ssize_t count = write(in.write, input.data() + written, input.size() - written);
            if (count > 0) {
                written += static_cast<std::size_t>(count);
            }
            // Stdin is closed after the last byte, or on a hard write error such as EPIPE, which
            // arrives instead of a signal because run ignores SIGPIPE.
            if ((count < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
                in.closeWrite();
            }
        }
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            char buffer[4096];
            ssize_t count = read(out.read, buffer, sizeof buffer);
            if (count > 0) {
                output.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                out.closeRead();
            }
        }
    }
}

} // namespace

ProcessCommandRunner::ProcessCommandRunner(std::vector<std::filesystem::path> searchPath)
    : searchPath_(std::move(searchPath)) {
}

ProcessCommandRunner ProcessCommandRunner::forTool() {
    std::vector<std::filesystem::path> searchPath;
    const auto& executable = support::ProgramBundle::main().executablePath();
    if (!executable.empty()) {
        searchPath.push_back(executable.parent_path());
    }
    auto folders = support::searchPathFolders();
    searchPath.insert(searchPath.end(), folders.begin(), folders.end());
    return ProcessCommandRunner(std::move(searchPath));
}

std::optional<std::filesystem::path> ProcessCommandRunner::resolve(const std::string& name) const {
    // A name containing a slash is used as given without checking that it exists; a bad path then
    // fails at exec in the child.
    if (name.find('/') != std::string::npos) {
        return std::filesystem::path(name);
    }
    return support::findExecutable(name, searchPath_);
}

Result<CommandOutcome> ProcessCommandRunner::run(const std::vector<std::string>& argv,
                                                 std::string_view input) {
    if (argv.empty()) {
        return Error::posix(EINVAL, "empty command");
    }
    auto program = resolve(argv[0]);
    if (!program) {
        return Error::posix(ENOENT, "command not found: " + argv[0]);
    }
    std::string programPath = program->string();
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    Pipe in;
    Pipe out;
    if (!in.open() || !out.open()) {
        return Error::posix(errno, "pipe for " + argv[0]);
    }
    // Decided before fork, so the child needs no call other than setuid to act on it.
    bool becomeRoot = geteuid() == 0 && getuid() != 0;
    pid_t pid = fork();
    if (pid < 0) {
        return Error::posix(errno, "fork for " + argv[0]);
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (dup2(in.read, STDIN_FILENO) < 0 || dup2(out.write, STDOUT_FILENO) < 0 ||
            dup2(out.write, STDERR_FILENO) < 0 || (becomeRoot && setuid(0) != 0)) {
            // 127 is the child's exit status on setup or exec failure, so run reports such a
            // failure as an outcome status, not as an error.
            _exit(127);
        }
        signal(SIGPIPE, SIG_DFL);
        execv(programPath.c_str(), args.data());
        _exit(127);
    }
    // The parent must close its copy of the output write end, or the read loop would never see end
    // of file.
    in.closeRead();
    out.closeWrite();
    // Input is fed between reads of the output, so a write must never block.
    fcntl(in.write, F_SETFL, fcntl(in.write, F_GETFL) | O_NONBLOCK);

    // A child that stops reading early must not kill the tool.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    CommandOutcome outcome;
    exchange(in, out, input, outcome.output);
    sigaction(SIGPIPE, &previous, nullptr);

    int status = 0;
    // Retries on EINTR so that an interrupted wait still reaps the child. A child killed by signal
    // 9 gets status 128 + 9 = 137.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Error::posix(errno, "waiting for " + argv[0]);
        }
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

} // namespace tarvo::tool
