#include "tool/TMFileSystemUtils.h"

#include "platform/foundation/SystemRoot.h"

namespace tarvo::tool {

namespace fs = std::filesystem;

std::vector<fs::path> TMFileSystemUtils::pathsToUserFile(const std::string& path,
                                                         const std::vector<fs::path>& userHomes) {
    if (path.rfind("~/", 0) != 0) {
        return {fs::path(path)};
    }
    std::vector<fs::path> paths;
    for (const auto& home : userHomes) {
        paths.push_back(home / path.substr(2));
    }
    return paths;
}

std::vector<fs::path>
TMFileSystemUtils::filesAndDirectoriesToRemove(const std::vector<fs::path>& userHomes) {
    const std::string entries[] = {
        SystemRoot::resolve("/Users/Shared/Tarvo").string(),
        "~/Library/Application Support/TarvoV2",
        "~/Library/Preferences/com.tarvo.panelApp2.plist",
        "~/Library/Preferences/com.tarvo.autoSetup.plist",
        "~/Library/Saved Application State/com.tarvo.panelApp2.savedState",
        "~/Library/Saved Application State/com.tarvo.autoSetup.savedState",
        SystemRoot::resolve("/Library/Logs/TarvoLibraryServer").string(),
    };
    std::vector<fs::path> paths;
    for (const auto& entry : entries) {
        auto expanded = pathsToUserFile(entry, userHomes);
        paths.insert(paths.end(), expanded.begin(), expanded.end());
    }
    return paths;
}

} // namespace tarvo::tool
