#include "tool/SafeReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include "tool/ItemCopier.h"

namespace tarvo::tool {

namespace fs = std::filesystem;

namespace {

int exchange(const fs::path& a, const fs::path& b) {
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

// A free name beside `destination` for staging and backups.
fs::path besideName(const fs::path& destination, const char* role) {
    std::error_code error;
    for (unsigned n = 0; n < 1000; ++n) {
        fs::path candidate =
            destination.parent_path() / ("." + destination.filename().string() + "." + role + "." +
                                         std::to_string(getpid()) + "." + std::to_string(n));
        if (!fs::exists(fs::symlink_status(candidate, error))) {
            return candidate;
        }
    }
    return destination.parent_path() / ("." + destination.filename().string() + "." + role);
}

// Puts `staged` (on the destination's file system) in the place of
// `destination`, keeping the old item until the new one is in place.
// Afterwards the old item is at `staged`.
Result<void> swapIn(const fs::path& destination, const fs::path& staged) {
    if (exchange(staged, destination) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return Error::posix(errno, "cannot exchange " + destination.string());
    }
    // The file system cannot swap: step aside, then move in, and step back
    // when moving in fails.
    fs::path backup = besideName(destination, "old");
    if (rename(destination.c_str(), backup.c_str()) != 0) {
        return Error::posix(errno, "cannot move aside " + destination.string());
    }
    if (rename(staged.c_str(), destination.c_str()) != 0) {
        int error = errno;
        rename(backup.c_str(), destination.c_str());
        return Error::posix(error, "cannot move into " + destination.string());
    }
    if (rename(backup.c_str(), staged.c_str()) != 0) {
        return Error::posix(errno, "cannot move away the old " + destination.string());
    }
    return {};
}

} // namespace

Result<void> SafeReplace::replace(const fs::path& destination, const fs::path& source) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(source, error))) {
        return Error::posix(ENOENT, "no item to replace with at " + source.string());
    }
    if (!fs::exists(fs::symlink_status(destination, error))) {
        if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) ==
            0) {
            return {};
        }
        if (errno != EXDEV) {
            return Error::posix(errno, "cannot move to " + destination.string());
        }
        auto copied = ItemCopier::copy(source, destination, true);
        if (copied) {
            fs::remove_all(source, error);
        }
        return copied;
    }

    fs::path staged = source;
    bool copiedAcross = false;
    if (exchange(source, destination) != 0) {
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) {
            return Error::posix(errno, "cannot exchange " + destination.string());
        }
        if (errno == EXDEV) {
            staged = besideName(destination, "new");
            if (auto copied = ItemCopier::copy(source, staged, true); !copied) {
                return copied;
            }
            copiedAcross = true;
        }
        if (auto swapped = swapIn(destination, staged); !swapped) {
            if (copiedAcross) {
                fs::remove_all(staged, error);
            }
            return swapped;
        }
    }
    // The old item now lies where the new one was staged.
    fs::remove_all(staged, error);
    if (copiedAcross) {
        fs::remove_all(source, error);
    }
    return {};
}

} // namespace tarvo::tool
