#include "support/DescriptorIo.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::support {

namespace {

// Repeats `step(done)` (one read or write of what is left) until `total`
// bytes have moved, retrying interrupted calls and stopping at an end of
// stream or an error.
template <typename Step> std::size_t transferFully(std::size_t total, Step step) {
    std::size_t done = 0;
    while (done < total) {
        ssize_t count = step(done);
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

} // namespace

std::size_t DescriptorIo::readFully(int fd, std::span<std::uint8_t> buffer) {
    return transferFully(buffer.size(), [&](std::size_t done) {
        return read(fd, buffer.data() + done, buffer.size() - done);
    });
}

std::size_t DescriptorIo::writeFully(int fd, std::span<const std::uint8_t> bytes) {
    return transferFully(bytes.size(), [&](std::size_t done) {
        // send() with MSG_NOSIGNAL keeps a vanished reader from killing the
        // writer; descriptors that are not sockets fall back to write().
        ssize_t count = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (count < 0 && errno == ENOTSOCK) {
            count = write(fd, bytes.data() + done, bytes.size() - done);
        }
        return count;
    });
}

} // namespace tarvo::support
