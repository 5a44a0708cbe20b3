#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tarvo::test {

// Points this process's system bus (DBUS_SYSTEM_BUS_ADDRESS) at `address`
// for the life of the object.
class SystemBusAddress {
public:
    explicit SystemBusAddress(const std::string& address) {
        if (const char* value = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
            previous_ = value;
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusAddress() {
        if (previous_) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_->c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }
    SystemBusAddress(const SystemBusAddress&) = delete;
    SystemBusAddress& operator=(const SystemBusAddress&) = delete;

private:
    std::optional<std::string> previous_;
};

} // namespace tarvo::test
