/*
 * Implements chflags for the single "nouchg" form. It accepts an optional -R, then walks each
 * named path with walkTree. On every visited item it clears FS_IMMUTABLE_FL through the
 * FS_IOC_GETFLAGS and FS_IOC_SETFLAGS ioctls. Each failure is reported on err, and the exit status
 * is 1 if any item failed.
 */
#include "platform/commands/ChflagsCommand.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <ostream>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/foundation/TreeWalk.h"

namespace tarvo::commands {

namespace {

// These error codes are taken to mean the file or file system has no such attributes, which counts
// as success.
bool unsupported(int error) {
    return error == ENOTTY || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

// Clears the immutable attribute of one item; links and special files have none.
bool clearImmutable(const std::filesystem::path& path, std::ostream& err) {
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps special files from blocking
    // the open; ELOOP and ENXIO are both treated as items with nothing to clear.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO) {
            return true;
        }
        err << "chflags: " << path.string() << ": " << std::strerror(errno) << "\n";
        return false;
    }
    bool ok = true;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ok = unsupported(errno);
    } else if ((flags & FS_IMMUTABLE_FL) != 0) {
        flags &= ~FS_IMMUTABLE_FL;
        // The flags are written back only when the immutable bit was set, and every other flag
        // keeps its value.
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 || unsupported(errno);
    }
    if (!ok) {
        err << "chflags: " << path.string() << ": " << std::strerror(errno) << "\n";
    }
    close(fd);
    return ok;
}

} // namespace

int chflagsCommand(std::span<const std::string> args, std::ostream&, std::ostream& err) {
    std::size_t next = 0;
    bool recursive = false;
    if (next < args.size() && args[next] == "-R") {
        recursive = true;
        ++next;
    }
    // At least one file must follow "nouchg": "-R nouchg" alone is a usage error with status 64.
    if (next + 1 >= args.size() || args[next] != "nouchg") {
        err << "usage: chflags [-R] nouchg FILE...\n";
        return 64;
    }
    bool ok = true;
    for (++next; next < args.size(); ++next) {
        std::error_code walkError;
        // walkTree is evaluated before "&& ok", so every path is processed even after an earlier
        // failure.
        ok = walkTree(
                 args[next], recursive,
                 [&](const std::filesystem::path& item) { return clearImmutable(item, err); },
                 walkError) &&
             ok;
        if (walkError) {
            err << "chflags: " << args[next] << ": " << walkError.message() << "\n";
        }
    }
    return ok ? 0 : 1;
}

} // namespace tarvo::commands
