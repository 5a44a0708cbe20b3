/*
 * Provides the Linux answers for HostNameSources. gethostname gives the host name, Avahi gives the
 * announced local name, Samba gives the NetBIOS name through the command runner, and the default
 * route gives the primary IPv4 address.
 */
#include "tool/network/LinuxHostNameSources.h"

#include <unistd.h>

#include "platform/network/AvahiHostName.h"
#include "platform/network/DefaultRoute.h"
#include "tool/network/SambaNetbiosName.h"

namespace tarvo::tool {

std::optional<std::string> LinuxHostNameSources::hostName() {
    // At most 259 bytes, always terminated.
    char name[260] = {};
    // An empty name is treated as none, the same as a failed call.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return std::nullopt;
    }
    return std::string(name);
}

std::optional<std::string> LinuxHostNameSources::localHostName() {
    return network::AvahiHostName::current();
}

std::optional<std::string> LinuxHostNameSources::netbiosName() {
    // The Samba lookup goes through the runner handed in at construction.
    return SambaNetbiosName::current(runner_);
}

std::optional<std::string> LinuxHostNameSources::primaryIPv4Address() {
    return network::DefaultRoute::primaryIPv4Address();
}

} // namespace tarvo::tool
