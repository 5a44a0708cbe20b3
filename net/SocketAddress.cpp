/*
 * Converts socket addresses between raw sockaddr memory and byte vectors, and reads the host text
 * and port back out of those bytes. getHostPortFromAddress does all the decoding, and
 * hostFromAddress and portFromAddress wrap it. When decoding fails they return an empty host or
 * port 0.
 */
#include "net/SocketAddress.h"

#include <arpa/inet.h>
#include <cstring>

namespace tarvo::net {

std::vector<std::uint8_t> addressBytes(const sockaddr* address, socklen_t length) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
    return {bytes, bytes + length};
}

bool getHostPortFromAddress(std::span<const std::uint8_t> address, std::string& host,
                            std::uint16_t& port) {
    if (address.size() < sizeof(sa_family_t)) {
        return false;
    }
    sa_family_t family;
    // The family is copied out with memcpy rather than read through a cast, because the span's
    // bytes need not be aligned for a sockaddr.
    std::memcpy(&family, address.data() + offsetof(sockaddr, sa_family), sizeof family);
    char text[INET6_ADDRSTRLEN];
    // The size check comes before the full copy so a truncated buffer is never read past its end;
    // for example, a 4-byte AF_INET span falls through to false.
    if (family == AF_INET && address.size() >= sizeof(sockaddr_in)) {
        sockaddr_in sin;
        std::memcpy(&sin, address.data(), sizeof sin);
        if (inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text) == nullptr) {
            return false;
        }
        host = text;
        port = ntohs(sin.sin_port);
        return true;
    }
    if (family == AF_INET6 && address.size() >= sizeof(sockaddr_in6)) {
        sockaddr_in6 sin6;
        std::memcpy(&sin6, address.data(), sizeof sin6);
        if (inet_ntop(AF_INET6, &sin6.sin6_addr, text, sizeof text) == nullptr) {
            return false;
        }
        host = text;
        port = ntohs(sin6.sin6_port);
        return true;
    }
    return false;
}

std::string hostFromAddress(std::span<const std::uint8_t> address) {
    std::string host;
    std::uint16_t port = 0;
    // The result is ignored on purpose: on failure host keeps its empty value.
    getHostPortFromAddress(address, host, port);
    return host;
}

std::uint16_t portFromAddress(std::span<const std::uint8_t> address) {
    std::string host;
    std::uint16_t port = 0;
    getHostPortFromAddress(address, host, port);
    return port;
}

} // namespace tarvo::net
