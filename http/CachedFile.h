#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

// What a file response needs of a file: its path with symbolic links
// resolved, its length and date, whether the process may read it, and one
// read-only descriptor that every response serving the file shares (they
// read with positioned reads, so nobody moves a shared offset). The
// descriptor is opened on first use and closed with the last reference.
class CachedFile {
public:
    // The file at `resolvedPath`, examined now: null when it has no
    // attributes. The length is a regular file's size, 0 for anything else.
    static std::shared_ptr<CachedFile> examine(std::string resolvedPath);

    ~CachedFile();
    CachedFile(const CachedFile&) = delete;
    CachedFile& operator=(const CachedFile&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t length() const { return length_; }
    std::chrono::sys_seconds lastModified() const { return lastModified_; }
    bool isRegular() const { return isRegular_; }
    // Readable by the effective ids, as the open that follows would be.
    bool isReadable() const { return readable_; }

    // The shared descriptor, opened now when no one has opened it yet; -1
    // when the file cannot be opened. Safe from any thread.
    int descriptor() const;
    bool isOpen() const { return fd_.load(std::memory_order_acquire) >= 0; }

private:
    CachedFile(std::string path, std::uint64_t length, std::chrono::sys_seconds lastModified,
               bool isRegular, bool readable);

    const std::string path_;
    const std::uint64_t length_;
    const std::chrono::sys_seconds lastModified_;
    const bool isRegular_;
    const bool readable_;
    mutable std::atomic<int> fd_{-1};
};

} // namespace tarvo
