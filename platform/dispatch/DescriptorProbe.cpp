/*
 * Classifies a descriptor once with fstat, then answers size questions with ioctl and getsockopt
 * queries. When the kernel gives no figure it falls back to 0, or to 1 for a listening socket.
 */
#include "platform/dispatch/DescriptorProbe.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace tarvo::dispatch {

namespace {

std::size_t room(long capacity, long used) {
    // Clamps to 0 when the queue is at or over capacity: 4096 capacity with 5000 queued gives 0.
    return capacity > used ? static_cast<std::size_t>(capacity - used) : 0;
}

bool isListening(int fd) {
    int listening = 0;
    socklen_t length = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

// For a listening TCP socket the kernel reports the accept queue's length
// in tcpi_unacked.
std::size_t pendingConnections(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_unacked > 0) {
        return info.tcpi_unacked;
    }
    // A listening socket still reports 1 when TCP_INFO fails or shows no backlog, so a ready
    // listener never reads as zero.
    return 1;
}

} // namespace

DescriptorProbe DescriptorProbe::forDescriptor(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return DescriptorProbe(Type::Other);
    }
    if (S_ISSOCK(status.st_mode)) {
        return DescriptorProbe(Type::Socket);
    }
    return DescriptorProbe(S_ISFIFO(status.st_mode) ? Type::Pipe : Type::Other);
}

std::size_t DescriptorProbe::readable(int fd) const {
    int available = 0;
    if (ioctl(fd, FIONREAD, &available) == 0) {
        return available > 0 ? static_cast<std::size_t>(available) : 0;
    }
    // Reached only when FIONREAD fails; a listening socket then reports its pending connections.
    if (type_ == Type::Socket && isListening(fd)) {
        return pendingConnections(fd);
    }
    return 0;
}

std::size_t DescriptorProbe::writable(int fd) const {
    int queued = 0;
    if (type_ == Type::Socket) {
        int capacity = 0;
        socklen_t length = sizeof capacity;
        if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &capacity, &length) == 0 &&
            ioctl(fd, SIOCOUTQ, &queued) == 0) {
            return room(capacity, queued);
        }
    } else if (type_ == Type::Pipe) {
        // For a pipe, the room is its capacity less the unread bytes FIONREAD reports.
        const int capacity = fcntl(fd, F_GETPIPE_SZ);
        if (capacity > 0 && ioctl(fd, FIONREAD, &queued) == 0) {
            return room(capacity, queued);
        }
    }
    return 0;
}

} // namespace tarvo::dispatch
