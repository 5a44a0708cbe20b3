#include "platform/foundation/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

namespace {

Error failure(const char* what, const std::filesystem::path& path, int err = errno) {
    return Error::posix(err, std::string(what) + " " + path.string());
}

// Closes the descriptor when it goes out of scope, unless release() was called.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes now and reports close's own failure, which may be a deferred write error.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Result<void> writeFully(int fd, std::span<const std::uint8_t> bytes,
                        const std::filesystem::path& path) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure("write", path);
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

// Files that are not regular (fifos, devices, sockets) could block a reader
// or writer forever, so the helpers refuse them.
Result<void> requireRegularFile(int fd, const std::filesystem::path& path, struct stat& info) {
    if (::fstat(fd, &info) != 0) {
        return failure("stat", path);
    }
    if (S_ISDIR(info.st_mode)) {
        return failure("open", path, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        return failure("open", path, EINVAL);
    }
    return {};
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The rename is already visible; this only makes it durable, so a
        // failure here changes nothing for the caller.
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

Result<std::vector<std::uint8_t>> Files::readAll(const std::filesystem::path& path,
                                                 std::size_t maxBytes) {
    Descriptor fd(openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        return failure("open", path);
    }
    struct stat info {};
    TARVO_TRY(requireRegularFile(fd.get(), path, info));
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > maxBytes) {
        return failure("read", path, EFBIG);
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    // The file may grow while it is read, so the size cap holds for the
    // bytes read as well, not only for the size fstat saw.
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure("read", path);
        }
        if (n == 0) {
            break;
        }
        if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) {
            return failure("read", path, EFBIG);
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

Result<void> Files::writeAtomically(const std::filesystem::path& path,
                                    std::span<const std::uint8_t> bytes, mode_t mode) {
    if (!path.has_filename()) {
        return failure("write", path, EISDIR);
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // A hidden name, so that folder listings do not show a half-written file.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return failure("create temporary file for", path);
    }
    const std::filesystem::path temporary = pattern;
    auto fail = [&temporary](Error error) {
        ::unlink(temporary.c_str());
        return error;
    };
    if (auto written = writeFully(fd.get(), bytes, temporary); !written) {
        return fail(written.error());
    }
    if (::fchmod(fd.get(), mode) != 0) {
        return fail(failure("chmod", temporary));
    }
    if (::fsync(fd.get()) != 0) {
        return fail(failure("sync", temporary));
    }
    if (fd.close() != 0) {
        return fail(failure("close", temporary));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail(failure("rename", path));
    }
    syncFolder(folder);
    return {};
}

Result<void> Files::writeInPlace(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes, mode_t mode) {
    // O_NONBLOCK keeps the open from waiting on a fifo; regular files ignore it.
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int raw = openRetrying(path.c_str(), kFlags);
    bool created = false;
    if (raw < 0 && errno == ENOENT) {
        raw = openRetrying(path.c_str(), kFlags | O_CREAT | O_EXCL, mode);
        created = raw >= 0;
        if (raw < 0 && errno == EEXIST) {
            // Someone else created it in between: write into theirs.
            raw = openRetrying(path.c_str(), kFlags);
        }
    }
    Descriptor fd(raw);
    if (fd.get() < 0) {
        return failure("open", path);
    }
    struct stat info {};
    TARVO_TRY(requireRegularFile(fd.get(), path, info));
    // The mode given to open() is narrowed by the umask; a new file gets
    // exactly `mode`, an existing one keeps its own.
    if (created && ::fchmod(fd.get(), mode) != 0) {
        return failure("chmod", path);
    }
    if (::ftruncate(fd.get(), 0) != 0) {
        return failure("truncate", path);
    }
    TARVO_TRY(writeFully(fd.get(), bytes, path));
    if (::fsync(fd.get()) != 0) {
        return failure("sync", path);
    }
    if (fd.close() != 0) {
        return failure("close", path);
    }
    return {};
}

} // namespace tarvo
