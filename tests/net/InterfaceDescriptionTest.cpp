/*
 * Checks getInterfaceAddress against a fixed table of host interfaces. Each kind of interface
 * description becomes an optional IPv4 and an optional IPv6 socket address with the right port.
 * The forms covered are none, interface names, loopback aliases, literal addresses, a bracketed
 * IPv6 address with a port, and a name with a port suffix. A second test checks that the host's
 * real interface list includes loopback.
 */
#include "net/InterfaceDescription.h"

#include <arpa/inet.h>
#include <cstring>

#include <gtest/gtest.h>

namespace tarvo::net {
namespace {

// Fills the address storage through both views of the same bytes. IPv4 parsing is tried first,
// then IPv6, and the test fails if neither parses.
NetworkInterface entry(const char* name, const char* address, std::uint16_t port = 0) {
    NetworkInterface result;
    result.name = name;
    auto* sin = reinterpret_cast<sockaddr_in*>(&result.address);
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&result.address);
    if (inet_pton(AF_INET, address, &sin->sin_addr) == 1) {
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, address, &sin6->sin6_addr), 1) << address;
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(port);
    }
    return result;
}

// A host with loopback, one Ethernet card with both families, and a second
// card with IPv4 only. Interface addresses come with a stray port that the
// resolver must replace.
const std::vector<NetworkInterface>& hostInterfaces() {
    static const std::vector<NetworkInterface> interfaces = {
        entry("lo", "127.0.0.1", 9),      entry("lo", "::1", 9),
        entry("eth0", "192.0.2.10", 9),   entry("eth0", "2001:db8::10", 9),
        entry("eth0", "2001:db8::11", 9), entry("wlan0", "198.51.100.7", 9),
    };
    return interfaces;
}

// Formats an address as "address port", with the port converted from network order, or "-" when
// absent, so each case compares as a single string.
std::string text4(const std::optional<sockaddr_in>& address) {
    if (!address) {
        return "-";
    }
    char buffer[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address->sin_addr, buffer, sizeof buffer);
    return std::string(buffer) + " " + std::to_string(ntohs(address->sin_port));
}

std::string text6(const std::optional<sockaddr_in6>& address) {
    if (!address) {
        return "-";
    }
    char buffer[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &address->sin6_addr, buffer, sizeof buffer);
    return std::string(buffer) + " " + std::to_string(ntohs(address->sin6_port));
}

struct Case {
    std::optional<std::string> description;
    std::uint16_t port;
    const char* expected4;
    const char* expected6;
};

TEST(InterfaceDescription, ResolvesEachFormOfDescription) {
    // No description gives the wildcard addresses. A name gives its interface's first address of
    // each family, so eth0 gives ::10, not ::11, and wlan0 has no IPv6. A literal address resolves
    // only in its own family. A ":port" suffix applies only when the port argument is 0. Invalid
    // suffixes such as 65536 or "http" give port 0. Unknown names, addresses not on the host and
    // the empty string give nothing.
    const Case cases[] = {
        {std::nullopt, 3445, "0.0.0.0 3445", ":: 3445"},
        {std::nullopt, 0, "0.0.0.0 0", ":: 0"},
        {"localhost", 80, "127.0.0.1 80", "::1 80"},
        {"loopback", 80, "127.0.0.1 80", "::1 80"},
        {"eth0", 80, "192.0.2.10 80", "2001:db8::10 80"},
        {"wlan0", 80, "198.51.100.7 80", "-"},
        {"192.0.2.10", 80, "192.0.2.10 80", "-"},
        {"2001:db8::11", 80, "-", "2001:db8::11 80"},
        {"::1", 0, "-", "::1 0"},
        {"[::1]:8080", 0, "-", "::1 8080"},
        {"eth0:8080", 0, "192.0.2.10 8080", "2001:db8::10 8080"},
        {"eth0:8080", 81, "192.0.2.10 81", "2001:db8::10 81"},
        {"localhost:8080", 0, "127.0.0.1 8080", "::1 8080"},
        {"eth0:0", 0, "192.0.2.10 0", "2001:db8::10 0"},
        {"eth0:65536", 0, "192.0.2.10 0", "2001:db8::10 0"},
        {"eth0:http", 0, "192.0.2.10 0", "2001:db8::10 0"},
        {"en1", 80, "-", "-"},
        {"203.0.113.1", 80, "-", "-"},
        {"", 80, "-", "-"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the description and port, so the failing row can be found.
        SCOPED_TRACE(c.description.value_or("(none)") + " port " + std::to_string(c.port));
        const InterfaceAddresses result =
            getInterfaceAddress(c.description, c.port, hostInterfaces());
        EXPECT_EQ(text4(result.address4), c.expected4);
        EXPECT_EQ(text6(result.address6), c.expected6);
    }
}

TEST(InterfaceDescription, HostInterfacesIncludeLoopback) {
    const auto interfaces = hostNetworkInterfaces();
    const auto result = getInterfaceAddress("127.0.0.1", 0, interfaces);
    EXPECT_EQ(text4(result.address4), "127.0.0.1 0");
}

} // namespace
} // namespace tarvo::net
