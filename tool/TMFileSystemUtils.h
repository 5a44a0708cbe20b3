#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::tool {

// The product's files on this machine, for "remove tarvo directories".
class TMFileSystemUtils {
public:
    // The cleanup list in its order: each "~/" entry once per home folder
    // in `userHomes`, in their order; fixed paths under the system root.
    static std::vector<std::filesystem::path>
    filesAndDirectoriesToRemove(const std::vector<std::filesystem::path>& userHomes);

    // A "~/" path under every home folder, or any other path as it stands.
    static std::vector<std::filesystem::path>
    pathsToUserFile(const std::string& path, const std::vector<std::filesystem::path>& userHomes);
};

} // namespace tarvo::tool
