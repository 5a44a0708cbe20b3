/*
 * Reads a file's identity and ownership with stat, and writes new contents by atomic replacement.
 * A caller takes attributes when loading and compares them with sameVersionAs before saving. It
 * then passes them to replace, so the new file keeps the old owner, group and mode.
 */
#include "tool/sharing/SmbConfFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::tool {

namespace {

Error failure(const char* what, const std::filesystem::path& path) {
    // Reads errno at the moment it is called, so callers build the error before any other system
    // call can overwrite errno.
    return Error::posix(errno, std::string(what) + " " + path.string());
}

} // namespace

bool FileAttributes::sameVersionAs(const FileAttributes& other) const {
    // Mode and ownership are not compared. Only the timestamp to the nanosecond, the device and
    // inode pair, and the size are.
    return modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           device == other.device && inode == other.inode && size == other.size;
}

std::optional<FileAttributes> SmbConfFile::attributes(const std::filesystem::path& path) {
    struct stat info {};
    // An empty path is answered with nothing, without calling stat.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileAttributes{info.st_mtim, info.st_dev, info.st_ino, info.st_size,
                          info.st_mode, info.st_uid, info.st_gid};
}

Result<void> SmbConfFile::replace(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes,
                                  const FileAttributes& previous) {
    // A link is replaced where it points, so that the link stays.
    std::error_code ec;
    std::filesystem::path target =
        std::filesystem::is_symlink(path, ec) ? std::filesystem::canonical(path, ec) : path;
    if (ec) {
        return Error::posix(ec.value(), "resolve " + path.string());
    }
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return failure("create temporary file for", target);
    }
    const std::filesystem::path temporary = pattern;
    auto fail = [&](Error error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return error;
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried. A write of zero bytes is treated as a failure rather
        // than looping again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail(failure("write", temporary));
        }
        written += static_cast<std::size_t>(n);
    }
    // A failed chown aborts only when running as root. For other users the failure is ignored and
    // the temporary file keeps its own owner.
    if (::fchown(fd, previous.owner, previous.group) != 0 && geteuid() == 0) {
        return fail(failure("chown", temporary));
    }
    // 07777 keeps the setuid, setgid and sticky bits along with the permissions, and drops only
    // the file-type bits of st_mode.
    if (::fchmod(fd, previous.mode & 07777) != 0) {
        return fail(failure("chmod", temporary));
    }
    // Flushing before the rename means the name never points at a file whose data has not reached
    // the disk.
    if (::fsync(fd) != 0) {
        return fail(failure("sync", temporary));
    }
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return failure("close", temporary);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // The error is built before unlink so that it carries the rename's errno.
        Error error = failure("rename", target);
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

} // namespace tarvo::tool
