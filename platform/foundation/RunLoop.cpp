#include "platform/foundation/RunLoop.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tarvo {

RunLoop::RunLoop() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        readFd_ = fds[0];
        writeFd_ = fds[1];
    }
}

RunLoop::~RunLoop() {
    if (readFd_ >= 0) {
        close(readFd_);
        close(writeFd_);
    }
}

bool RunLoop::valid() const {
    return readFd_ >= 0;
}

bool RunLoop::runOnce(std::optional<std::chrono::milliseconds> timeout) {
    if (!valid()) {
        return false;
    }
    pollfd entry{readFd_, POLLIN, 0};
    const int millis = timeout ? static_cast<int>(timeout->count()) : -1;
    int ready = 0;
    do {
        ready = poll(&entry, 1, millis);
    } while (ready < 0 && errno == EINTR && !timeout);
    if (ready <= 0) {
        return false;
    }
    // Drain every pending wake-up: they all end this one wait.
    char buffer[64];
    while (read(readFd_, buffer, sizeof buffer) > 0) {
    }
    return true;
}

void RunLoop::wakeUp() {
    if (writeFd_ < 0) {
        return;
    }
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a pending wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = write(writeFd_, &byte, 1);
    errno = saved;
}

} // namespace tarvo
