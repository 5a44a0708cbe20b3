#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo::testing {

// A fresh temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Points HOME at a fresh folder for the life of the object. Test programs
// whose code logs through the facade hold one at namespace scope, so that
// the log files land there and never in the real home folder.
class TempHome {
public:
    TempHome();
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// A program of the build started for a test, optionally as another user.
// With `socketStdio` its standard input and output are one end of a socket
// pair (the tool's communications pipe); otherwise standard input is
// /dev/null and standard output goes to `stdoutPath`. Standard error always
// goes to `stderrPath`.
struct ProcessOptions {
    std::vector<std::string> environment; // "NAME=value", added to ours
    std::optional<uid_t> uid;
    bool socketStdio = true;
    std::filesystem::path stdoutPath;
    std::filesystem::path stderrPath;
};

class TestProcess {
public:
    static std::unique_ptr<TestProcess> start(const std::vector<std::string>& argv,
                                              const ProcessOptions& options);
    ~TestProcess();

    int pipe() const { return fd_; }
    void closePipe();

    // The wait status, or nothing when the process had not ended within
    // `limit` (it is killed then).
    std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(20));

private:
    TestProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    pid_t pid_;
    int fd_;
    bool reaped_ = false;
};

// The path of a program built into the build's bin/ folder.
std::filesystem::path builtProgram(const std::string& name);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

} // namespace tarvo::testing
