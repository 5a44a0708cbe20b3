#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::network {

// The machine's primary IPv4 address: the first IPv4 address of the
// interface that carries the default route.
class DefaultRoute {
public:
    // The interface of the default route in a table of the kernel's
    // /proc/net/route format: among the routes that are up with destination
    // and mask 0, the one with the lowest metric (the first of equals).
    static std::optional<std::string> interfaceIn(std::string_view routeTable);

    // The first IPv4 address of `interfaceName`, in dotted form.
    static std::optional<std::string> firstIPv4Address(const std::string& interfaceName);

    // The two above on this machine; nothing without a default route.
    static std::optional<std::string> primaryIPv4Address();
};

} // namespace tarvo::network
