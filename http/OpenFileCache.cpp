#include "http/OpenFileCache.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace tarvo {

namespace {

// What changes an entry a lookup went through: the name appearing,
// disappearing, being renamed over, or its attributes (mode, owner, link
// count) changing; and the watched directory itself going away.
constexpr std::uint32_t kDirectoryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// What changes a served file: its contents, size, date or mode, through any
// of its names.
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// What changes a listed folder's document: any change to its entries,
// their contents or their attributes.
constexpr std::uint32_t kListedFolderEvents = kDirectoryEvents | IN_MODIFY | IN_CLOSE_WRITE;
// What changes the date of a subfolder in a listing: its entries changing.
constexpr std::uint32_t kListedSubfolderEvents = kDirectoryEvents;

// Symbolic links followed in one resolution before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// File systems whose files can change without the local kernel seeing it
// (network and user-space file systems): inotify reports nothing for them,
// so their files are looked up afresh for every request.
bool changesAreReported(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFE534D42UL: // SMB2
    case 0xFF534D42UL: // CIFS
    case 0x65735546UL: // FUSE
    case 0x00C36400UL: // Ceph
    case 0x01021997UL: // 9P
    case 0x5346414FUL: // AFS
    case 0x6B414653UL: // kAFS
    case 0x47504653UL: // GPFS
    case 0x0BD00BD0UL: // Lustre
        return false;
    default:
        return true;
    }
}

int newInotifyDescriptor() {
    return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

// True for an absolute path without empty, "." or ".." components and
// without a trailing "/".
bool isStandardAbsolutePath(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') {
        return false;
    }
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string joined(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Pushes the components of `path` so that the first one is popped first.
void pushComponents(std::vector<std::string>& pending, std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// A folder's path without its trailing "/" (the root stays "/").
std::string withoutTrailingSlash(const std::string& path) {
    std::string result = path;
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

} // namespace

OpenFileCache& OpenFileCache::shared() {
    // Never destroyed: connections may look files up while the process exits.
    static OpenFileCache* cache = new OpenFileCache();
    return *cache;
}

OpenFileCache::OpenFileCache() = default;

OpenFileCache::~OpenFileCache() {
    if (inotifyFD_ >= 0) {
        ::close(inotifyFD_);
    }
}

std::size_t OpenFileCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void OpenFileCache::clear() {
    std::lock_guard lock(mutex_);
    dropAllLocked();
}

std::shared_ptr<CachedFile> OpenFileCache::regularFile(const std::string& path) {
    if (!isStandardAbsolutePath(path)) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    if (inotifyFD_ >= 0) {
        applyChangesLocked();
    }
    if (!openNoticesLocked()) {
        return nullptr;
    }
    if (const auto found = entries_.find(path); found != entries_.end()) {
        return found->second;
    }

    // Missing paths, folders and files whose changes go unreported are not
    // kept, and leave no watches behind.
    struct stat attributes {};
    if (::stat(path.c_str(), &attributes) != 0 || !S_ISREG(attributes.st_mode) ||
        !changesAreReported(path)) {
        return nullptr;
    }
    if (entries_.size() >= kMaxEntries || watchedNameCount_ >= kMaxWatchedNames) {
        dropAllLocked();
        if (!openNoticesLocked()) {
            return nullptr;
        }
    }
    // Watches go in before each name is looked up, so a change after the
    // look-up is queued for the next lookup to find.
    const auto resolved = resolveWatchingLocked(path);
    if (!resolved) {
        return nullptr;
    }
    const bool watched = watchFileLocked(*resolved);
    auto file = CachedFile::examine(*resolved);
    if (!file || !file->isRegular()) {
        return nullptr;
    }
    if (watched) {
        entries_.emplace(path, file);
    }
    return file;
}

OpenFileCache::Listing OpenFileCache::listing(const std::string& path) {
    const std::string folder = withoutTrailingSlash(path);
    std::lock_guard lock(mutex_);
    if (inotifyFD_ < 0) {
        return nullptr;
    }
    applyChangesLocked();
    const auto found = listings_.find(folder);
    return found == listings_.end() ? nullptr : found->second;
}

std::optional<std::uint64_t> OpenFileCache::beginListing(const std::string& path) {
    const std::string folder = withoutTrailingSlash(path);
    if ((folder != "/" && !isStandardAbsolutePath(folder)) || !changesAreReported(folder)) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    if (inotifyFD_ >= 0) {
        applyChangesLocked();
    }
    if (!openNoticesLocked() || watchedNameCount_ >= kMaxWatchedNames) {
        return std::nullopt;
    }
    const auto resolved =
        folder == "/" ? std::optional<std::string>("/") : resolveWatchingLocked(folder);
    if (!resolved || !watchFolderLocked(*resolved, kListedFolderEvents)) {
        return std::nullopt;
    }
    return generation_;
}

bool OpenFileCache::watchListedFolder(std::uint64_t ticket, const std::string& path) {
    std::lock_guard lock(mutex_);
    return ticket == generation_ && watchedNameCount_ < kMaxWatchedNames &&
           watchFolderLocked(path, kListedSubfolderEvents);
}

void OpenFileCache::storeListing(std::uint64_t ticket, const std::string& path,
                                 std::vector<std::uint8_t> document) {
    if (document.size() > kMaxListingBytes) {
        return;
    }
    const std::string folder = withoutTrailingSlash(path);
    std::lock_guard lock(mutex_);
    if (inotifyFD_ < 0) {
        return;
    }
    applyChangesLocked();
    if (ticket != generation_) {
        return;
    }
    if (const auto old = listings_.find(folder); old != listings_.end()) {
        listingBytes_ -= old->second->size();
        listings_.erase(old);
    }
    if (listingBytes_ + document.size() > kMaxListingBytes) {
        // The older listings make room; their watches stay until the next drop.
        listings_.clear();
        listingBytes_ = 0;
    }
    listingBytes_ += document.size();
    listings_.emplace(folder,
                      std::make_shared<const std::vector<std::uint8_t>>(std::move(document)));
}

bool OpenFileCache::openNoticesLocked() {
    // Without change notices nothing may be kept.
    if (inotifyFD_ < 0) {
        inotifyFD_ = newInotifyDescriptor();
    }
    return inotifyFD_ >= 0;
}

std::optional<std::string> OpenFileCache::resolveWatchingLocked(const std::string& path) {
    std::vector<std::string> pending;
    pushComponents(pending, path);
    std::string current = "/";
    int links = 0;
    char target[PATH_MAX];
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == "..") {
            // `current` holds no links, so its parent is the lexical one.
            current = parentOf(current);
            continue;
        }
        if (!watchNameLocked(current, name)) {
            return std::nullopt;
        }
        std::string next = joined(current, name);
        const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
        if (length < 0) {
            if (errno != EINVAL) {
                return std::nullopt;
            }
            current = std::move(next);
            continue;
        }
        if (++links > kMaxLinks || static_cast<std::size_t>(length) >= sizeof target) {
            return std::nullopt;
        }
        const std::string_view link(target, static_cast<std::size_t>(length));
        if (!link.empty() && link.front() == '/') {
            current.assign(1, '/');
        }
        pushComponents(pending, link);
    }
    return current;
}

bool OpenFileCache::watchNameLocked(const std::string& directory, const std::string& name) {
    if (inotifyFD_ < 0) {
        return false;
    }
    // Added to what the directory is watched for already (it may be a
    // listed folder too).
    const int wd =
        ::inotify_add_watch(inotifyFD_, directory.c_str(), kDirectoryEvents | IN_MASK_ADD);
    if (wd < 0) {
        return false;
    }
    if (watchedNames_[wd].insert(name).second) {
        ++watchedNameCount_;
    }
    return true;
}

bool OpenFileCache::watchFileLocked(const std::string& path) {
    if (inotifyFD_ < 0) {
        return false;
    }
    const int wd = ::inotify_add_watch(inotifyFD_, path.c_str(), kFileEvents | IN_MASK_ADD);
    if (wd < 0) {
        return false;
    }
    watchedFiles_.insert(wd);
    return true;
}

bool OpenFileCache::watchFolderLocked(const std::string& path, std::uint32_t events) {
    if (inotifyFD_ < 0) {
        return false;
    }
    const int wd = ::inotify_add_watch(inotifyFD_, path.c_str(), events | IN_MASK_ADD | IN_ONLYDIR);
    if (wd < 0) {
        return false;
    }
    if (watchedFiles_.insert(wd).second) {
        ++watchedNameCount_;
    }
    return true;
}

void OpenFileCache::applyChangesLocked() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        const ssize_t length = ::read(inotifyFD_, buffer, sizeof buffer);
        if (length <= 0) {
            if (length < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(length);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += sizeof(inotify_event) + event->len;
            if (changed) {
                continue;
            }
            if (event->len == 0 || watchedFiles_.contains(event->wd)) {
                // The queue overflowed, a watch went away, or a file or a
                // watched directory itself changed.
                changed = true;
                continue;
            }
            const auto names = watchedNames_.find(event->wd);
            changed = names == watchedNames_.end() || names->second.contains(event->name);
        }
    }
    if (changed) {
        dropAllLocked();
    }
}

void OpenFileCache::dropAllLocked() {
    ++generation_;
    listings_.clear();
    listingBytes_ = 0;
    entries_.clear();
    watchedNames_.clear();
    watchedNameCount_ = 0;
    watchedFiles_.clear();
    // Closing drops every watch at once, and with them whatever notices
    // were still queued; the next lookup opens a fresh instance.
    if (inotifyFD_ >= 0) {
        ::close(inotifyFD_);
    }
    inotifyFD_ = -1;
}

} // namespace tarvo
