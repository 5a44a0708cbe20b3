#pragma once

#include <string>

#include "tests/testsupport/PrivateSystemBus.h"

namespace tarvo::test {

// A private D-Bus system bus and an avahi-daemon on it that uses only the
// loopback interface, so nothing is announced beyond this machine. Both
// processes are stopped by their PIDs when the object goes away.
class AvahiSandbox {
public:
    AvahiSandbox();

    // True once the Avahi daemon reported that its start-up is complete.
    bool ready() const { return ready_; }
    // The value for DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& busAddress() const { return bus_.address(); }
    // What avahi-daemon wrote, for failure messages.
    std::string avahiLog() const;

    // Runs avahi-browse for `type` on the private bus, resolving services;
    // its parsable output.
    std::string browse(const std::string& type) const;

private:
    PrivateSystemBus bus_;
    bool ready_ = false;
};

} // namespace tarvo::test
