#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <span>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace tarvo::net {

// Socket addresses travel as the bytes of a sockaddr_in or sockaddr_in6.
std::vector<std::uint8_t> addressBytes(const sockaddr* address, socklen_t length);

// Host (numeric text) and port (host order) of an IPv4 or IPv6 address;
// false for anything else.
bool getHostPortFromAddress(std::span<const std::uint8_t> address, std::string& host,
                            std::uint16_t& port);
std::string hostFromAddress(std::span<const std::uint8_t> address);
std::uint16_t portFromAddress(std::span<const std::uint8_t> address);

} // namespace tarvo::net
