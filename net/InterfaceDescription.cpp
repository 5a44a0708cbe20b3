/*
 * Turns an optional interface description and a port into the IPv4 and IPv6 addresses to bind. The
 * description can be a name, an address, either with a port part, or "[v6]:port". With no
 * description, both addresses are wildcards. "localhost" and "loopback" give the loopback
 * addresses. Any other text is matched against a list of interfaces by name or by numeric address;
 * the first match in each family is taken and its port replaced. hostNetworkInterfaces builds that
 * list from getifaddrs().
 */
#include "net/InterfaceDescription.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <ifaddrs.h>

namespace tarvo::net {

namespace {

// The host is in host byte order, like INADDR_ANY and INADDR_LOOPBACK, and is converted here along
// with the port.
sockaddr_in makeAddress4(in_addr_t host, std::uint16_t port) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(host);
    return sin;
}

sockaddr_in6 makeAddress6(const in6_addr& host, std::uint16_t port) {
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(port);
    sin6.sin6_addr = host;
    return sin6;
}

// A port part counts only when it is a number from 1 to 65535.
std::optional<std::uint16_t> parsePort(std::string_view text) {
    unsigned long value = 0;
    // from_chars into an unsigned type accepts no sign. For example, "8080" gives 8080, while "",
    // "abc", "0" and "70000" give no port.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// The port is empty when the description has no port part or the part is not a valid port.
struct SplitDescription {
    std::string interface;
    std::optional<std::uint16_t> port;
};

// "name:port", "[v6]:port", or a whole name or address. An IPv6 address has
// several colons and is never split.
SplitDescription splitDescription(std::string_view description) {
    // "[fe80::1]:80" gives the interface "fe80::1" and port 80. A '[' with no ']' falls through to
    // the colon rules below.
    if (description.starts_with('[')) {
        const auto close = description.find(']');
        if (close != std::string_view::npos) {
            // substr(1, close - 1) keeps only the text between the brackets.
            SplitDescription result{std::string(description.substr(1, close - 1)), std::nullopt};
            const auto rest = description.substr(close + 1);
            if (rest.starts_with(':')) {
                result.port = parsePort(rest.substr(1));
            }
            return result;
        }
    }
    // Only exactly one colon splits the text. "eth0:8080" gives "eth0" and 8080, "::1" stays
    // whole, and "eth0:x" gives "eth0" with no port.
    const auto colon = description.find(':');
    if (colon == std::string_view::npos || description.find(':', colon + 1) != description.npos) {
        return {std::string(description), std::nullopt};
    }
    return {std::string(description.substr(0, colon)), parsePort(description.substr(colon + 1))};
}

bool matches4(const NetworkInterface& candidate, const std::string& interface,
              const std::optional<in_addr>& numeric) {
    // A candidate matches by name, or by address when the description parsed as an IPv4 address;
    // both addresses are in network byte order.
    if (candidate.name == interface) {
        return true;
    }
    // The cast is valid because the caller checked for the AF_INET family first.
    const auto& sin = reinterpret_cast<const sockaddr_in&>(candidate.address);
    return numeric && numeric->s_addr == sin.sin_addr.s_addr;
}

bool matches6(const NetworkInterface& candidate, const std::string& interface,
              const std::optional<in6_addr>& numeric) {
    if (candidate.name == interface) {
        return true;
    }
    const auto& sin6 = reinterpret_cast<const sockaddr_in6&>(candidate.address);
    return numeric && std::memcmp(&numeric->s6_addr, &sin6.sin6_addr.s6_addr, 16) == 0;
}

} // namespace

InterfaceAddresses getInterfaceAddress(const std::optional<std::string>& description,
                                       std::uint16_t port,
                                       const std::vector<NetworkInterface>& interfaces) {
    InterfaceAddresses result;
    if (!description) {
        result.address4 = makeAddress4(INADDR_ANY, port);
        result.address6 = makeAddress6(in6addr_any, port);
        return result;
    }
    SplitDescription split = splitDescription(*description);
    // A nonzero port argument wins. For example, with port 0, "eth0:8080" binds 8080, but with
    // port 9000 it binds 9000.
    if (port == 0 && split.port) {
        port = *split.port;
    }
    // The match is exact and case-sensitive.
    if (split.interface == "localhost" || split.interface == "loopback") {
        result.address4 = makeAddress4(INADDR_LOOPBACK, port);
        result.address6 = makeAddress6(in6addr_loopback, port);
        return result;
    }

    std::optional<in_addr> numeric4;
    std::optional<in6_addr> numeric6;
    in_addr parsed4;
    in6_addr parsed6;
    // At most one family parses. A name such as "eth0" parses as neither and can then match only
    // by name.
    if (inet_pton(AF_INET, split.interface.c_str(), &parsed4) == 1) {
        numeric4 = parsed4;
    } else if (inet_pton(AF_INET6, split.interface.c_str(), &parsed6) == 1) {
        numeric6 = parsed6;
    }
    // The first match in each family wins. A name can yield both addresses, a numeric description
    // only its own family, and an unmatched one leaves both empty.
    for (const NetworkInterface& candidate : interfaces) {
        const sa_family_t family = candidate.address.ss_family;
        if (family == AF_INET && !result.address4 &&
            matches4(candidate, split.interface, numeric4)) {
            // Copied so that setting the port does not touch the caller's list.
            auto sin = reinterpret_cast<const sockaddr_in&>(candidate.address);
            sin.sin_port = htons(port);
            result.address4 = sin;
        } else if (family == AF_INET6 && !result.address6 &&
                   matches6(candidate, split.interface, numeric6)) {
            auto sin6 = reinterpret_cast<const sockaddr_in6&>(candidate.address);
            sin6.sin6_port = htons(port);
            result.address6 = sin6;
        }
    }
    return result;
}

std::vector<NetworkInterface> hostNetworkInterfaces() {
    std::vector<NetworkInterface> result;
    ifaddrs* list = nullptr;
    // A failing getifaddrs() gives an empty list, so only the wildcard or loopback descriptions
    // still produce addresses.
    if (getifaddrs(&list) != 0) {
        return result;
    }
    for (const ifaddrs* cursor = list; cursor != nullptr; cursor = cursor->ifa_next) {
        // Interfaces without an address (tunnels that are down) carry null here.
        if (cursor->ifa_addr == nullptr) {
            continue;
        }
        const int family = cursor->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        NetworkInterface entry;
        entry.name = cursor->ifa_name;
        // Only the family's own address size is copied into the larger storage.
        std::memcpy(&entry.address, cursor->ifa_addr,
                    family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        result.push_back(std::move(entry));
    }
    // Each entry already holds its own copy of the name and address, so nothing kept points into
    // the freed list.
    freeifaddrs(list);
    return result;
}

} // namespace tarvo::net
