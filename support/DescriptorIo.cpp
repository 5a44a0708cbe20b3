#include "support/DescriptorIo.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::support {

std::size_t DescriptorIo::readFully(int fd, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t count = read(fd, buffer.data() + done, buffer.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

std::size_t DescriptorIo::writeFully(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send() with MSG_NOSIGNAL keeps a vanished reader from killing the
        // writer; descriptors that are not sockets fall back to write().
        ssize_t count = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (count < 0 && errno == ENOTSOCK) {
            count = write(fd, bytes.data() + done, bytes.size() - done);
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

} // namespace tarvo::support
