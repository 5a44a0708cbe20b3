/*
 * Removes, for each visible user's home, the items that TMFileSystemUtils names. The identity
 * authority lists the visible users, each home folder is resolved under the system root, and
 * removeExisting deletes each item present and reports one verdict per removal.
 */
#include "tool/CleanupCommand.h"

#include "platform/directory/CBIdentityAuthority.h"
#include "platform/foundation/SystemRoot.h"
#include "tool/TMFileSystemUtils.h"
#include "tool/ToolOutput.h"

namespace tarvo::tool::handlers {

namespace fs = std::filesystem;

void removeExisting(const std::vector<fs::path>& paths,
                    const std::function<void(bool removed)>& report) {
    for (const auto& path : paths) {
        std::error_code error;
        // symlink_status makes a dangling link count as present, and the link itself is removed
        // rather than its target; a status error counts as missing.
        if (!fs::exists(fs::symlink_status(path, error))) {
            continue;
        }
        fs::remove_all(path, error);
        report(!error);
    }
}

namespace {

std::vector<fs::path> visibleUserHomes() {
    std::vector<fs::path> homes;
    for (const auto& user : directory::CBIdentityAuthority::visibleUsers()) {
        // Accounts without a home folder contribute no paths.
        if (!user.homeDirectory.empty()) {
            homes.push_back(SystemRoot::resolve(user.homeDirectory));
        }
    }
    return homes;
}

} // namespace

bool removeTarvoDirectories(ToolContext&) {
    removeExisting(TMFileSystemUtils::filesAndDirectoriesToRemove(visibleUserHomes()),
                   [](bool removed) { output_result(removed); });
    // output_doExit ends the run, so no verdict is ever returned to the dispatcher.
    output_doExit(0);
}

} // namespace tarvo::tool::handlers
