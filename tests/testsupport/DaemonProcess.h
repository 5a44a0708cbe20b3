#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tarvo::test {

// One real TarvoLibraryServer process under a given system root, stopped by
// its PID when the object goes away.
class DaemonProcess {
public:
    // Starts build/<preset>/bin/TarvoLibraryServer with TARVO_ROOT = `root`
    // and the extra environment given; with `user`, as that uid (and group
    // `user`, with no other groups), as launchd runs it for its job's user.
    DaemonProcess(const std::filesystem::path& root,
                  const std::map<std::string, std::string>& environment = {},
                  std::optional<uid_t> user = std::nullopt);
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Waits until the process has installed its handler for `signalNumber`
    // (read from /proc), so that a signal sent afterwards is not fatal.
    bool waitUntilHandling(int signalNumber,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void signal(int signalNumber) const;

    // Sends SIGTERM and waits for the exit; the exit status, or nullopt when
    // the process did not end within `timeout` or ended by a signal.
    std::optional<int> terminate(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Everything in the daemon's log folder, oldest file first.
    std::string logText() const;

    // Polls the log until `predicate` holds or `timeout` passes.
    bool waitForLog(const std::function<bool(const std::string&)>& predicate,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Occurrences of `text` in the log.
    std::size_t countInLog(const std::string& text) const;

private:
    std::filesystem::path root_;
    pid_t pid_ = -1;
};

} // namespace tarvo::test
