/*
 * Test helpers: temporary folders that are deleted with their contents, a HOME redirect, a process
 * launcher, and file read/write. TestProcess::start builds the environment and argv before
 * forking, so that the child only rewires descriptors 0–2, disables core dumps, optionally
 * switches user, and calls execve. The returned object owns the parent's socket end. Its
 * destructor kills and reaps the child unless wait already reaped it.
 */
#include "tests/support/TestProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarvo::testing {

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the created folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
    // Files here are handed to other users in some tests.
    std::filesystem::permissions(path_, std::filesystem::perms::all);
}

TempDir::~TempDir() {
    // Uses the error_code overload so that a failed removal never throws from a destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

TempHome::TempHome() {
    // The 1 overwrites any existing HOME.
    setenv("HOME", dir_.path().c_str(), 1);
}

std::unique_ptr<TestProcess> TestProcess::start(const std::vector<std::string>& argv,
                                                const ProcessOptions& options) {
    std::vector<std::string> environment = options.environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry); // earlier entries win in getenv
    }
    // envp points into `environment`'s strings, which live until this function returns and so
    // outlast execve.
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    int pair[2] = {-1, -1};
    // SOCK_CLOEXEC keeps both ends out of the executed program; the child's end survives only
    // through the dup2 copies on 0 and 1, which do not carry the flag.
    if (options.socketStdio && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return nullptr;
    }
    int err = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // With socketStdio, the single pair[1] serves as both standard input and standard output.
    int out = options.socketStdio ? pair[1]
                                  : open(options.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = options.socketStdio ? pair[1] : open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        // Exit code 126 marks a setup failure and 127 a failed exec, so the two can be told apart
        // in the wait status.
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(126);
        }
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The group is changed first, because once the uid is dropped the process may no longer
        // change its group. The uid value is also used as the gid.
        if (options.uid && (setgid(*options.uid) != 0 || setuid(*options.uid) != 0)) {
            _exit(126);
        }
        // An ignored SIGPIPE would stay ignored across exec, so the default is restored for the
        // program.
        signal(SIGPIPE, SIG_DFL);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent closes its copies of the child's descriptors; once pair[1] is closed here,
    // pair[0] sees end-of-file when the child exits.
    close(err);
    if (options.socketStdio) {
        close(pair[1]);
    } else {
        close(out);
        close(in);
    }
    // Checked only after the closes above, so a failed fork leaks no descriptors.
    if (pid < 0) {
        if (pair[0] >= 0) {
            close(pair[0]);
        }
        return nullptr;
    }
    // pair[0] is still -1 when socketStdio is off, so pipe() then returns -1.
    return std::unique_ptr<TestProcess>(new TestProcess(pid, pair[0]));
}

TestProcess::~TestProcess() {
    closePipe();
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void TestProcess::closePipe() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

std::optional<int> TestProcess::wait(std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms and returns the raw status for WIFEXITED and related macros; nullopt means
    // the deadline passed.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::filesystem::path builtProgram(const std::string& name) {
    // TARVO_BINARY_DIR has to be defined when this is compiled.
    return std::filesystem::path(TARVO_BINARY_DIR) / "bin" / name;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace tarvo::testing
