/*
 * Runs one TarvoLibraryServer from the build under a test root and offers ways to signal it, wait
 * for its signal handlers, terminate it and read its log folder. The constructor prepares the
 * environment and argv before forking, so the child only switches user and calls execve. pid_ is
 * the shared state: terminate sets it to -1 once it reaps the child, and the destructor then skips
 * the kill.
 */
#include "tests/testsupport/DaemonProcess.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarvo::test {

namespace {

std::filesystem::path daemonBinary() {
    return std::filesystem::path(TARVO_BINARY_DIR) / "bin" / "TarvoLibraryServer";
}

} // namespace

DaemonProcess::DaemonProcess(const std::filesystem::path& root,
                             const std::map<std::string, std::string>& environment,
                             std::optional<uid_t> user)
    : root_(root) {
    // Copies the inherited environment, minus TARVO_ROOT and any name given in `environment`, so
    // that each name appears once. For example, passing HOME drops the inherited HOME.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without '=' makes the whole text its name, because find returns npos.
        const auto name = text.substr(0, text.find('='));
        if (name != "TARVO_ROOT" && !environment.contains(std::string(name))) {
            env.emplace_back(text);
        }
    }
    env.push_back("TARVO_ROOT=" + root.string());
    for (const auto& [name, value] : environment) {
        env.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const std::string binary = daemonBinary().string();

    pid_ = fork();
    if (pid_ < 0) {
        // A throwing constructor never runs the destructor; pid_ is negative here anyway.
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Supplementary groups and the gid are dropped before the uid, because after setresuid
        // leaves root the other calls would fail. Exit 126 marks this failure and 127 a failed
        // exec.
        if (user && (setgroups(0, nullptr) != 0 || setresgid(*user, *user, *user) != 0 ||
                     setresuid(*user, *user, *user) != 0)) {
            _exit(126);
        }
        char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
        execve(binary.c_str(), argv, envp.data());
        _exit(127);
    }
}

DaemonProcess::~DaemonProcess() {
    if (pid_ > 0) {
        // SIGKILL, and then a blocking reap, so no zombie outlives the object.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void DaemonProcess::signal(int signalNumber) const {
    kill(pid_, signalNumber);
}

bool DaemonProcess::waitUntilHandling(int signalNumber, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string statusPath = "/proc/" + std::to_string(pid_) + "/status";
    // SigCgt is a hex mask in which signal n is bit n−1. For example, SIGTERM (15) is bit 14, or
    // 0x4000. The do-while checks once even for a zero timeout. If the process is gone the file
    // does not open, and the loop runs until the deadline and returns false.
    do {
        std::ifstream status(statusPath);
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) == 0) {
                const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
                if ((caught >> (signalNumber - 1)) & 1U) {
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::optional<int> DaemonProcess::terminate(std::chrono::milliseconds timeout) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Reaped, so the destructor must not signal or wait again. Death by a signal also
            // yields nullopt, and pid_ is still cleared.
            pid_ = -1;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On a timeout pid_ is kept, so the destructor kills the process.
    return std::nullopt;
}

std::string DaemonProcess::logText() const {
    const auto folder = root_ / "Library/Logs/TarvoLibraryServer";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // A missing folder sets `ec` and yields no entries, so the result is an empty string.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // Sorted by modification time, so the text reads oldest file first; files with equal times may
    // come in either order.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
    });
    std::string text;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        text += contents.str();
    }
    return text;
}

bool DaemonProcess::waitForLog(const std::function<bool(const std::string&)>& predicate,
                               std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (predicate(logText())) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    // One more check after the deadline, so text written during the last sleep still counts.
    return predicate(logText());
}

std::size_t DaemonProcess::countInLog(const std::string& text) const {
    const std::string log = logText();
    std::size_t count = 0;
    // The search restarts one character past each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace tarvo::test
