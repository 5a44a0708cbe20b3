/*
 * Copies an item tree with POSIX calls. copy refuses an existing destination, then copyItem
 * recurses by lstat type: links are recreated, folders are created and then filled, regular files
 * are streamed by copyFileData, and other kinds are refused. Extended attributes and, optionally,
 * owners are then applied. When any step fails, copy removes whatever stands at the destination.
 * Descriptor closes each opened descriptor when it leaves scope, including on early returns.
 */
#include "tool/ItemCopier.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace tarvo::tool {

namespace fs = std::filesystem;

namespace {

// Owns one descriptor; a negative value means nothing is open, so a failed open is never closed.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Reads errno at the call, so it must come straight after the failing call, before anything else
// can change errno.
Error failure(const fs::path& path, const char* what) {
    return Error::posix(errno, std::string(what) + " " + path.string());
}

// Copies the extended attributes that can be read; one that cannot be set
// (another namespace's, say) is skipped.
void copyAttributes(const fs::path& source, const fs::path& destination) {
    // A call with no buffer asks for the size of the name list; zero or an error means there is
    // nothing to copy.
    ssize_t size = llistxattr(source.c_str(), nullptr, 0);
    if (size <= 0) {
        return;
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    // The second call's result, not the buffer size, bounds the walk; if it fails it returns -1
    // and the loop does not run.
    size = llistxattr(source.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < size;) {
        const char* name = names.data() + at;
        // Names are stored one after another, each NUL-terminated: for "user.a\0user.bb\0", the
        // offsets are 0 and then 7.
        at += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
        ssize_t length = lgetxattr(source.c_str(), name, nullptr, 0);
        // An attribute that cannot be read is skipped; `at` has already moved past its name.
        if (length < 0) {
            continue;
        }
        std::vector<char> value(static_cast<std::size_t>(length));
        length = lgetxattr(source.c_str(), name, value.data(), value.size());
        if (length >= 0) {
            // A failed set is ignored, so the copy still succeeds without that attribute.
            lsetxattr(destination.c_str(), name, value.data(), static_cast<std::size_t>(length), 0);
        }
    }
}

Result<void> copyFileData(const fs::path& source, const fs::path& destination,
                          const struct stat& info) {
    Descriptor in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) {
        return failure(source, "cannot open");
    }
    Descriptor out(
        open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) {
        return failure(destination, "cannot create");
    }
    char buffer[64 * 1024];
    while (true) {
        ssize_t count = read(in.fd, buffer, sizeof buffer);
        // An interrupted read is retried rather than treated as a failure.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return failure(source, "cannot read");
        }
        if (count == 0) {
            break;
        }
        for (ssize_t done = 0; done < count;) {
            ssize_t written = write(out.fd, buffer + done, static_cast<std::size_t>(count - done));
            // Writes may be partial, so the loop resumes at the first unwritten byte; an
            // interrupted write adds nothing and is tried again.
            if (written < 0 && errno != EINTR) {
                return failure(destination, "cannot write");
            }
            done += written > 0 ? written : 0;
        }
    }
    // The mode is applied after the data, masked with 07777 to the permission, setuid, setgid and
    // sticky bits.
    if (fchmod(out.fd, info.st_mode & 07777) != 0) {
        return failure(destination, "cannot set the mode of");
    }
    // Times are set after the last write, which would otherwise update the modification time; a
    // failure here is not reported.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(out.fd, times);
    return {};
}

Result<void> copyItem(const fs::path& source, const fs::path& destination, bool keepOwners) {
    struct stat info;
    if (lstat(source.c_str(), &info) != 0) {
        return failure(source, "cannot find");
    }
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        fs::path target = fs::read_symlink(source, error);
        // The link is recreated with the same target text, relative or absolute, and the target is
        // never followed or copied.
        if (error || symlink(target.c_str(), destination.c_str()) != 0) {
            return failure(destination, "cannot link");
        }
    } else if (S_ISDIR(info.st_mode)) {
        // Mode 0700 lets the folder be filled even when the source folder is read-only; its real
        // mode is applied after its contents.
        if (mkdir(destination.c_str(), 0700) != 0) {
            return failure(destination, "cannot create");
        }
        std::error_code error;
        for (fs::directory_iterator it(source, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            // The first failing child ends the walk, and its error is returned unchanged; the
            // caller's cleanup removes the partial tree.
            if (auto copied = copyItem(it->path(), destination / it->path().filename(), keepOwners);
                !copied) {
                return copied;
            }
        }
        // An iteration error ends the loop, so a listing failure part way through is reported
        // here.
        if (error) {
            return Error::posix(error.value(), "cannot list " + source.string());
        }
        if (chmod(destination.c_str(), info.st_mode & 07777) != 0) {
            return failure(destination, "cannot set the mode of");
        }
    } else if (S_ISREG(info.st_mode)) {
        if (auto copied = copyFileData(source, destination, info); !copied) {
            return copied;
        }
    } else {
        errno = ENOTSUP;
        return failure(source, "cannot copy the special file");
    }
    // Links get no extended attributes; folders get theirs after their contents and mode.
    if (!S_ISLNK(info.st_mode)) {
        copyAttributes(source, destination);
    }
    // Owners come last, after data, mode and attributes; lchown changes a link itself, not its
    // target.
    if (keepOwners && lchown(destination.c_str(), info.st_uid, info.st_gid) != 0) {
        return failure(destination, "cannot set the owner of");
    }
    return {};
}

} // namespace

Result<void> ItemCopier::copy(const fs::path& source, const fs::path& destination,
                              bool keepOwners) {
    std::error_code error;
    // Even a dangling link at the destination counts as existing and is refused before anything is
    // created.
    if (fs::exists(fs::symlink_status(destination, error))) {
        return Error::posix(EEXIST, "cannot copy over " + destination.string());
    }
    auto copied = copyItem(source, destination, keepOwners);
    if (!copied) {
        // On failure the whole partial tree at the destination is removed; errors from that
        // removal are ignored and the copy's error is returned.
        fs::remove_all(destination, error);
    }
    return copied;
}

} // namespace tarvo::tool
