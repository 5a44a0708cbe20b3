#include "tool/CleanupCommand.h"

#include <filesystem>
#include <vector>

#include "platform/directory/CBIdentityAuthority.h"
#include "platform/foundation/SystemRoot.h"
#include "tool/TMFileSystemUtils.h"
#include "tool/ToolOutput.h"

namespace tarvo::tool::handlers {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> visibleUserHomes() {
    std::vector<fs::path> homes;
    for (const auto& user : directory::CBIdentityAuthority::visibleUsers()) {
        if (!user.homeDirectory.empty()) {
            homes.push_back(SystemRoot::resolve(user.homeDirectory));
        }
    }
    return homes;
}

} // namespace

bool removeTarvoDirectories(ToolContext&) {
    for (const auto& path : TMFileSystemUtils::filesAndDirectoriesToRemove(visibleUserHomes())) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(path, error))) {
            continue;
        }
        fs::remove_all(path, error);
        output_result(!error);
    }
    output_doExit(0);
}

} // namespace tarvo::tool::handlers
