#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "http/CachedFile.h"

namespace tarvo {

// The regular files that requests named recently, keyed by the path as
// requested, with their resolved path, status and shared descriptor. Every
// directory entry the resolution went through (each component, each symbolic
// link and the directories holding them) and the file itself are watched
// with inotify; a lookup first reads the changes the kernel has queued, and
// any change that touches a watched name drops the whole cache. A file that
// was replaced, removed, written or had its mode changed before a lookup
// began is therefore never answered from the cache. Files on network and
// user-space file systems, whose changes inotify may never see, are not kept.
//
// Thread safety: every operation may be called from any thread.
class OpenFileCache {
public:
    static OpenFileCache& shared();

    OpenFileCache();
    ~OpenFileCache();
    OpenFileCache(const OpenFileCache&) = delete;
    OpenFileCache& operator=(const OpenFileCache&) = delete;

    // The regular file at `path` (an absolute path in standard form), from
    // the cache while nothing on its way has changed; null when the path does
    // not resolve to an existing regular file (callers then examine it
    // themselves) or is not in standard form.
    std::shared_ptr<CachedFile> regularFile(const std::string& path);

    // The entries the cache holds now.
    std::size_t size() const;

    // Folder listings, kept whole while nothing in the folder or on the way
    // to it has changed: the folder is watched for any change to its
    // entries (a name added, removed or renamed, a file written or its
    // attributes changed) and each subfolder listed for changes of its
    // entries, which change its date.
    using Listing = std::shared_ptr<const std::vector<std::uint8_t>>;
    // The listing kept for the folder `path` (absolute, standard form, a
    // trailing "/" allowed), or null.
    Listing listing(const std::string& path);
    // Starts a listing of `path` to keep: watches the way to the folder and
    // the folder itself. The caller reads the folder only afterwards, and
    // hands the ticket to the calls below. Null when the listing cannot be
    // kept.
    std::optional<std::uint64_t> beginListing(const std::string& path);
    // Watches a subfolder of the folder being listed before the caller
    // reads its attributes; false when it cannot (the listing is then not
    // to be kept).
    bool watchListedFolder(std::uint64_t ticket, const std::string& path);
    // Keeps `document` as the listing of `path` unless something it
    // depends on changed since beginListing() gave the ticket.
    void storeListing(std::uint64_t ticket, const std::string& path,
                      std::vector<std::uint8_t> document);
    // The most bytes of listings kept, all folders together.
    static constexpr std::size_t kMaxListingBytes = 2 * 1024 * 1024;

    // Drops every entry and watch and closes the descriptors the cache
    // holds (those still serving a response close with it); the next lookup
    // starts afresh.
    void clear();

    // The most entries kept, and names watched; one more drops them all.
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxWatchedNames = 16 * kMaxEntries;

private:
    // Reads every queued change; drops the cache when one matters.
    void applyChangesLocked();
    void dropAllLocked();
    // Opens the inotify instance when there is none; false when it cannot.
    bool openNoticesLocked();
    // Resolves `path` component by component, watching each directory for
    // the name looked up in it; null when a component is missing, a watch
    // cannot be placed, or links nest too deep.
    std::optional<std::string> resolveWatchingLocked(const std::string& path);
    bool watchNameLocked(const std::string& directory, const std::string& name);
    bool watchFileLocked(const std::string& path);
    // Watches `path` (a folder) for `events`; any change reported drops
    // everything.
    bool watchFolderLocked(const std::string& path, std::uint32_t events);

    mutable std::mutex mutex_;
    int inotifyFD_ = -1;
    std::unordered_map<std::string, std::shared_ptr<CachedFile>> entries_;
    // Per watched directory, the names in it that lookups went through.
    std::unordered_map<int, std::unordered_set<std::string>> watchedNames_;
    std::size_t watchedNameCount_ = 0;
    // Watches on the files themselves: any event on them matters.
    std::unordered_set<int> watchedFiles_;
    std::unordered_map<std::string, Listing> listings_;
    std::size_t listingBytes_ = 0;
    // Counts the drops: a listing begun in one generation is kept only in
    // the same generation.
    std::uint64_t generation_ = 0;
};

} // namespace tarvo
