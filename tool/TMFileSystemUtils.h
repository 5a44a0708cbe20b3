#pragma once

#include <filesystem>
#include <optional>

namespace tarvo::tool {

// The tool's fixed folders and files under the system root.
class TMFileSystemUtils {
public:
    // The shared data folder "/Users/Shared/Tarvo", created with mode 0777
    // when missing; nothing when "/Users/Shared" is not a folder.
    static std::optional<std::filesystem::path> applicationDataDirectory();

    // "shareInfo" in the shared data folder: the share login cache.
    static std::optional<std::filesystem::path> shareLoginCachePath();
};

} // namespace tarvo::tool
