#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::tool {

// This machine's names as the tests learn them on their own.

inline std::string machineHostName() {
    char name[260] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The kernel's own choice of source address for a destination beyond this
// network: a UDP socket's connect only looks up the route, nothing is sent.
inline std::optional<std::string> kernelSourceAddress() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(9);
    inet_pton(AF_INET, "192.0.2.1", &far.sin_addr); // TEST-NET-1
    std::optional<std::string> result;
    if (connect(fd, reinterpret_cast<sockaddr*>(&far), sizeof far) == 0) {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        char text[INET_ADDRSTRLEN] = {};
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
            inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) {
            result = text;
        }
    }
    close(fd);
    return result;
}

} // namespace tarvo::tool
