#pragma once

#include <optional>
#include <string>

namespace tarvo::network {

// The host name under which the running Avahi daemon announces this machine
// on the local link (without ".local"). Asked over the system bus named by
// DBUS_SYSTEM_BUS_ADDRESS, so tests can point it at a private daemon.
class AvahiHostName {
public:
    // Nothing when no Avahi daemon answers.
    static std::optional<std::string> current();
};

} // namespace tarvo::network
