#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::tool {

// The tool's fixed folders and files under the system root.
class TMFileSystemUtils {
public:
    // The shared data folder "/Users/Shared/Tarvo", created with mode 0777
    // when missing; nothing when "/Users/Shared" is not a folder.
    static std::optional<std::filesystem::path> applicationDataDirectory();

    // "shareInfo" in the shared data folder: the share login cache.
    static std::optional<std::filesystem::path> shareLoginCachePath();

    // The product's files on this machine, for "remove tarvo directories",
    // in their order: each "~/" entry once per home folder in `userHomes`,
    // in their order; fixed paths under the system root.
    static std::vector<std::filesystem::path>
    filesAndDirectoriesToRemove(const std::vector<std::filesystem::path>& userHomes);

    // A "~/" path under every home folder, or any other path as it stands.
    static std::vector<std::filesystem::path>
    pathsToUserFile(const std::string& path, const std::vector<std::filesystem::path>& userHomes);
};

} // namespace tarvo::tool
