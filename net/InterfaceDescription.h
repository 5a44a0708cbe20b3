#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace tarvo::net {

// One address of one of the host's network interfaces.
struct NetworkInterface {
    std::string name;
    sockaddr_storage address{};
};

// The addresses a listening socket binds for an interface description.
struct InterfaceAddresses {
    std::optional<sockaddr_in> address4;
    std::optional<sockaddr_in6> address6;
};

// Resolves an interface description into an IPv4 and an IPv6 address with
// `port`: none means the wildcard addresses; "localhost" or "loopback" the
// loopback addresses; otherwise an interface name or numeric address, the
// first match per family among `interfaces`. "name:port" (and "[v6]:port")
// supplies a port of 1 to 65535 when `port` is 0; a bare IPv6 address is
// taken whole. Neither address is set when nothing matched.
InterfaceAddresses getInterfaceAddress(const std::optional<std::string>& description,
                                       std::uint16_t port,
                                       const std::vector<NetworkInterface>& interfaces);

// The host's interface addresses (IPv4 and IPv6 only).
std::vector<NetworkInterface> hostNetworkInterfaces();

} // namespace tarvo::net
