#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <sys/types.h>

#include "platform/foundation/Result.h"

namespace tarvo::tool {

// What the model remembers of the file it loaded: its modification date,
// which guards saving, with its identity and size (a change within one tick
// of the file system's clock leaves the date alone), and its owner and mode,
// which a saved file keeps.
struct FileAttributes {
    timespec modified{};
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;

    // The same file, unchanged since these attributes were taken.
    bool sameVersionAs(const FileAttributes& other) const;
};

class SmbConfFile {
public:
    // The attributes of the file at `path` (following links), or nothing.
    static std::optional<FileAttributes> attributes(const std::filesystem::path& path);

    // Writes `bytes` to a temporary file beside `path`, gives it the owner,
    // group and permission bits of `previous`, and renames it over `path`:
    // readers see the old or the new file whole; on failure the old one stays.
    static Result<void> replace(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes,
                                const FileAttributes& previous);
};

} // namespace tarvo::tool
