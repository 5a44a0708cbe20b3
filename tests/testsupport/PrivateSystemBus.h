#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo::test {

// A private D-Bus system bus in a temporary folder, and the services a test
// starts on it. Every process started here is stopped by its PID, services
// first and the bus last, when the object goes away.
class PrivateSystemBus {
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // True once the bus listens.
    bool ready() const { return ready_; }
    // The value for DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // The temporary folder, for the services' files.
    const std::filesystem::path& folder() const { return folder_; }

    // Starts `argv` (looked up on PATH) with the bus in its environment and
    // its output in the folder's file `logName`; stopped with the bus.
    pid_t start(const std::vector<std::string>& argv, const std::string& logName);

    // Runs `argv` likewise to its end (at most `limit`); its output.
    std::string run(const std::vector<std::string>& argv, const std::string& logName,
                    std::chrono::seconds limit = std::chrono::seconds(10)) const;

    // The text of the folder's file `name`.
    std::string log(const std::string& name) const;

    // Polls `condition` until it holds or `timeout` passes.
    static bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout);

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::string& logName) const;

    std::filesystem::path folder_;
    std::string address_;
    std::vector<pid_t> started_; // the bus first
    bool ready_ = false;
};

} // namespace tarvo::test
