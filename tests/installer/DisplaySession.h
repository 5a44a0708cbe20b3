#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace tarvo::test {

// A private X display (Xvfb) and a private session bus for one test
// program, both stopped by their PIDs when the object goes away. The
// display picks a free number itself; the bus listens on a socket in a
// fresh folder.
class DisplaySession {
public:
    DisplaySession();
    ~DisplaySession();
    DisplaySession(const DisplaySession&) = delete;
    DisplaySession& operator=(const DisplaySession&) = delete;

    // True when both are up; why not otherwise.
    bool ready() const { return ready_; }
    const std::string& problem() const { return problem_; }

    // The values for DISPLAY and DBUS_SESSION_BUS_ADDRESS.
    const std::string& display() const { return display_; }
    const std::string& busAddress() const { return busAddress_; }

    // Points this process's DISPLAY and DBUS_SESSION_BUS_ADDRESS at them.
    void exportEnvironment() const;

private:
    std::filesystem::path folder_;
    std::string display_;
    std::string busAddress_;
    std::string problem_;
    pid_t xvfbPid_ = -1;
    pid_t busPid_ = -1;
    bool ready_ = false;
};

} // namespace tarvo::test
