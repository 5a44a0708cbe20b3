#include "http/CachedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

std::shared_ptr<CachedFile> CachedFile::examine(std::string resolvedPath) {
    struct stat attributes {};
    if (::stat(resolvedPath.c_str(), &attributes) != 0) {
        return nullptr;
    }
    const bool isRegular = S_ISREG(attributes.st_mode);
    const auto length = isRegular ? static_cast<std::uint64_t>(attributes.st_size) : 0;
    const auto lastModified =
        std::chrono::sys_seconds(std::chrono::seconds(attributes.st_mtim.tv_sec));
    const bool readable = ::faccessat(AT_FDCWD, resolvedPath.c_str(), R_OK, AT_EACCESS) == 0;
    return std::shared_ptr<CachedFile>(
        new CachedFile(std::move(resolvedPath), length, lastModified, isRegular, readable));
}

CachedFile::CachedFile(std::string path, std::uint64_t length,
                       std::chrono::sys_seconds lastModified, bool isRegular, bool readable)
    : path_(std::move(path)), length_(length), lastModified_(lastModified), isRegular_(isRegular),
      readable_(readable) {
}

CachedFile::~CachedFile() {
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd >= 0) {
        ::close(fd);
    }
}

int CachedFile::descriptor() const {
    int fd = fd_.load(std::memory_order_acquire);
    if (fd >= 0) {
        return fd;
    }
    // Non-blocking, so that a path that turned into a pipe cannot stall the
    // connection's queue; regular files ignore the flag.
    const int opened = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) {
        return -1;
    }
    // Two first uses at once: one descriptor wins, the other is closed.
    if (fd_.compare_exchange_strong(fd, opened, std::memory_order_acq_rel)) {
        return opened;
    }
    ::close(opened);
    return fd;
}

} // namespace tarvo
