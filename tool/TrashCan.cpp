/*
 * Moves a file or folder into a user's freedesktop.org Trash by rename. trash() normalises the
 * path and finds its device. It then asks trashFolderFor for the home Trash or a per-mount
 * ".Trash-<uid>" folder, which makes any missing folders owned by the user. Next it claims a free
 * name by creating info/<name>.trashinfo exclusively, and renames the item to files/<name> without
 * replacing anything. The .trashinfo records the percent-encoded path (absolute for the home
 * Trash, relative to the mount top otherwise) and the local deletion time.
 */
#include "tool/TrashCan.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/directory/AccountLookup.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::tool {

namespace fs = std::filesystem;

namespace {

dev_t deviceOf(const fs::path& path) {
    struct stat info;
    // lstat does not follow a link, so a symlink is placed by its own device; (dev_t)-1 marks a
    // path that cannot be stat'ed.
    return lstat(path.c_str(), &info) == 0 ? info.st_dev : static_cast<dev_t>(-1);
}

// The top folder of the file system that holds `path`.
fs::path mountTop(const fs::path& path, dev_t device) {
    // Climbs while the parent is on the same device. With /mnt/usb as a mount, /mnt/usb/a/b
    // becomes /mnt/usb/a and then /mnt/usb, and it stops because /mnt is on another device. It
    // also stops at "/", which has no relative path.
    fs::path top = path;
    while (top.has_relative_path() && deviceOf(top.parent_path()) == device) {
        top = top.parent_path();
    }
    return top;
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // The format gives 19 characters, well inside the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string candidateName(const fs::path& name, unsigned n) {
    if (n == 1) {
        return name.string();
    }
    std::string stem = name.stem().string();
    std::string extension = name.extension().string();
    if (stem.empty()) {
        stem = name.string();
        extension.clear();
    }
    return stem + " " + std::to_string(n) + extension;
}

} // namespace

TrashCan::TrashCan(uid_t uid, gid_t gid) : uid_(uid), gid_(gid) {
    // A user with a home folder also supplies the group; otherwise the `gid` passed in is kept and
    // the home comes from SystemRoot.
    if (auto user = directory::AccountLookup::userWithId(uid); user && !user->home.empty()) {
        home_ = SystemRoot::resolve(user->home);
        gid_ = user->gid;
    } else {
        home_ = SystemRoot::homeDirectory();
    }
}

std::string TrashCan::encodePath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        // Letters, digits and "/-_.~" are kept, and each other byte becomes %XX in upper-case hex,
        // so "a b" gives "a%20b". A multi-byte UTF-8 character gives one %XX per byte.
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool TrashCan::makeOwnedFolder(const fs::path& path) const {
    // A new folder is made with mode 0700 (less the umask) and handed to the user with lchown.
    if (mkdir(path.c_str(), 0700) == 0) {
        return lchown(path.c_str(), uid_, gid_) == 0;
    }
    struct stat info;
    // errno is still mkdir's when tested. An existing path passes only if lstat shows a directory,
    // so a symlink to a folder is refused. On any failure errno is left for the caller's error.
    return errno == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<fs::path> TrashCan::trashFolderFor(const fs::path& item, dev_t device, fs::path& top) const {
    fs::path dataHome = home_ / ".local" / "share";
    fs::path existing = dataHome;
    // Walks up from ~/.local/share to its nearest existing ancestor, so the device can be compared
    // before the folders are made.
    while (!existing.empty() && deviceOf(existing) == static_cast<dev_t>(-1)) {
        existing = existing.parent_path();
    }
    fs::path trash;
    if (deviceOf(existing) == device) {
        for (const fs::path& folder : {home_ / ".local", dataHome}) {
            if (!makeOwnedFolder(folder)) {
                return Error::posix(errno, "cannot make " + folder.string());
            }
        }
        trash = dataHome / "Trash";
        // An empty `top` tells trash() to record the absolute path.
        top.clear();
    } else {
        top = mountTop(item, device);
        // Otherwise the item goes to the top of its own mount, so the move stays a rename within
        // one file system.
        trash = top / (".Trash-" + std::to_string(uid_));
    }
    for (const fs::path& folder : {trash, trash / "files", trash / "info"}) {
        if (!makeOwnedFolder(folder)) {
            return Error::posix(errno, "cannot make " + folder.string());
        }
    }
    return trash;
}

Result<fs::path> TrashCan::trash(const fs::path& path) const {
    std::error_code error;
    fs::path item = fs::absolute(path, error).lexically_normal();
    // A normalised path with a trailing slash, such as "/a/b/", has an empty filename; its parent
    // "/a/b" names the item.
    if (item.filename().empty()) {
        item = item.parent_path();
    }
    dev_t device = deviceOf(item);
    // Refuses a path that could not be made absolute, one that cannot be stat'ed, and "/" itself.
    if (error || device == static_cast<dev_t>(-1) || !item.has_relative_path()) {
        return Error::posix(ENOENT, "nothing to trash at " + path.string());
    }
    fs::path top;
    auto trash = trashFolderFor(item, device, top);
    if (!trash) {
        return trash.error();
    }
    std::string recorded = top.empty() ? item.string() : item.lexically_relative(top).string();

    // Up to 10000 names are tried before giving up with EEXIST.
    for (unsigned n = 1; n <= 10000; ++n) {
        std::string name = candidateName(item.filename(), n);
        fs::path info = *trash / "info" / (name + ".trashinfo");
        fs::path target = *trash / "files" / name;
        // symlink_status also sees a dangling link, so such a name is skipped rather than
        // replaced.
        if (fs::exists(fs::symlink_status(target, error))) {
            continue;
        }
        // Creating the info file exclusively claims the name.
        int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return Error::posix(errno, "cannot create " + info.string());
        }
        std::string text = "[Trash Info]\nPath=" + encodePath(recorded) +
                           "\nDeletionDate=" + deletionDate() + "\n";
        // A short write or a failed fchown both count as failure.
        bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       fchown(fd, uid_, gid_) == 0;
        close(fd);
        // RENAME_NOREPLACE keeps a target that appeared after the check from being overwritten. On
        // failure errno is saved before the info file is removed, so no record is left without its
        // item.
        if (!written ||
            renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            int failure = errno;
            fs::remove(info, error);
            return Error::posix(failure, "cannot move " + item.string() + " to the Trash");
        }
        return target;
    }
    return Error::posix(EEXIST, "no free name in the Trash for " + item.string());
}

} // namespace tarvo::tool
