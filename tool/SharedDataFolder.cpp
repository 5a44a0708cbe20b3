/*
 * Finds or makes the "Tarvo" folder under the system root's "/Users/Shared" on every call, with
 * nothing cached.
 */
#include "tool/SharedDataFolder.h"

#include <sys/stat.h>
#include <system_error>

#include "platform/foundation/SystemRoot.h"

namespace tarvo::tool {

std::optional<std::filesystem::path> SharedDataFolder::path() {
    const auto shared = SystemRoot::resolve("/Users/Shared");
    std::error_code error;
    if (!std::filesystem::is_directory(shared, error)) {
        return std::nullopt;
    }
    const auto folder = shared / "Tarvo";
    if (!std::filesystem::is_directory(folder, error)) {
        // EEXIST covers the folder appearing between the directory check and mkdir.
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            return std::nullopt;
        }
        // Sets the mode again because the umask narrows mkdir's mode; this also runs after EEXIST,
        // on a folder made elsewhere.
        chmod(folder.c_str(), 0777);
    }
    return folder;
}

} // namespace tarvo::tool
