/*
 * Answers questions about a socket's state and its two endpoints. Flag and descriptor checks run
 * inside query(...). Address questions call getpeername() or getsockname() on a descriptor and
 * return the raw address as bytes, which the host and port getters then parse. The unsuffixed
 * getters use connectedFD(), while the 4 and 6 variants name the IPv4 or IPv6 descriptor directly.
 * The static helpers forward to the free functions of the same name in tarvo::net.
 */
#include <sys/socket.h>

#include "net/GCDAsyncSocket.h"
#include "net/SocketAddress.h"

namespace tarvo::net {

namespace {

using NameCall = int (*)(int, sockaddr*, socklen_t*);

// The address getpeername() or getsockname() gives for `fd`; empty when none.
std::vector<std::uint8_t> addressOf(int fd, NameCall call) {
    // -1 marks a family with no open descriptor, so the system call is skipped and the answer is
    // empty.
    if (fd == -1) {
        return {};
    }
    sockaddr_storage address{};
    // The length goes in as the size of the storage and comes back as the size of the address the
    // call wrote; that returned size is what addressBytes receives.
    socklen_t length = sizeof address;
    // A failing call (getpeername() on an unconnected socket, for example) gives an empty vector
    // rather than an error.
    if (call(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return addressBytes(reinterpret_cast<sockaddr*>(&address), length);
}

std::vector<std::uint8_t> peerAddress(int fd) {
    return addressOf(fd, ::getpeername);
}

std::vector<std::uint8_t> ownAddress(int fd) {
    return addressOf(fd, ::getsockname);
}

} // namespace

// This only tests kSocketStarted, so a socket that has started but not yet connected counts as
// neither disconnected nor connected.
bool GCDAsyncSocket::isDisconnected() const {
    return query([this] { return (flags_ & kSocketStarted) == 0; });
}

bool GCDAsyncSocket::isConnected() const {
    return query([this] { return (flags_ & kConnected) != 0; });
}

// Empty when connectedFD() is -1 or the call fails, so connectedHost and connectedPort parse an
// empty span in that case.
std::vector<std::uint8_t> GCDAsyncSocket::connectedAddress() const {
    return query([this] { return peerAddress(connectedFD()); });
}

std::vector<std::uint8_t> GCDAsyncSocket::localAddress() const {
    return query([this] { return ownAddress(connectedFD()); });
}

// connectedAddress makes its own query; only the parsing happens outside it.
std::string GCDAsyncSocket::connectedHost() const {
    return hostFromAddress(connectedAddress());
}

std::uint16_t GCDAsyncSocket::connectedPort() const {
    return portFromAddress(connectedAddress());
}

std::string GCDAsyncSocket::localHost() const {
    return hostFromAddress(localAddress());
}

std::uint16_t GCDAsyncSocket::localPort() const {
    return portFromAddress(localAddress());
}

// These read one family's descriptor whether or not it is the connected one.
std::string GCDAsyncSocket::connectedHost4() const {
    return hostFromAddress(query([this] { return peerAddress(socket4FD_); }));
}

std::string GCDAsyncSocket::connectedHost6() const {
    return hostFromAddress(query([this] { return peerAddress(socket6FD_); }));
}

std::uint16_t GCDAsyncSocket::connectedPort4() const {
    return portFromAddress(query([this] { return peerAddress(socket4FD_); }));
}

std::uint16_t GCDAsyncSocket::connectedPort6() const {
    return portFromAddress(query([this] { return peerAddress(socket6FD_); }));
}

std::string GCDAsyncSocket::localHost4() const {
    return hostFromAddress(query([this] { return ownAddress(socket4FD_); }));
}

std::string GCDAsyncSocket::localHost6() const {
    return hostFromAddress(query([this] { return ownAddress(socket6FD_); }));
}

std::uint16_t GCDAsyncSocket::localPort4() const {
    return portFromAddress(query([this] { return ownAddress(socket4FD_); }));
}

std::uint16_t GCDAsyncSocket::localPort6() const {
    return portFromAddress(query([this] { return ownAddress(socket6FD_); }));
}

// The two checks are independent, so both can be true while both descriptors are open.
bool GCDAsyncSocket::isIPv4() const {
    return query([this] { return socket4FD_ != -1; });
}

bool GCDAsyncSocket::isIPv6() const {
    return query([this] { return socket6FD_ != -1; });
}

bool GCDAsyncSocket::isSecure() const {
    // TLS is never started, so no socket is ever secure.
    return false;
}

// Static helpers that only forward, so code holding no socket can parse address bytes.
std::string GCDAsyncSocket::hostFromAddress(std::span<const std::uint8_t> address) {
    return net::hostFromAddress(address);
}

std::uint16_t GCDAsyncSocket::portFromAddress(std::span<const std::uint8_t> address) {
    return net::portFromAddress(address);
}

bool GCDAsyncSocket::getHostPortFromAddress(std::span<const std::uint8_t> address,
                                            std::string& host, std::uint16_t& port) {
    return net::getHostPortFromAddress(address, host, port);
}

} // namespace tarvo::net
