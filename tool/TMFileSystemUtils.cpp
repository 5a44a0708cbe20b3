/*
 * Gives the tool's shared data folder and the share login cache file inside it. Each path is
 * computed once and kept in its own static slots, guarded by its own mutex. It is computed again
 * when the system root changes or when the last result was empty, so a failed lookup is retried on
 * the next call.
 */
#include "tool/TMFileSystemUtils.h"

#include <mutex>
#include <sys/stat.h>

#include "platform/foundation/SystemRoot.h"
#include "support/TRLogger.h"

namespace tarvo::tool {

namespace {

// Worked out once per process (and again only when the system root changes,
// as it does between tests).
template <typename Compute>
std::optional<std::filesystem::path>
cachedPerRoot(std::mutex& mutex, std::optional<std::filesystem::path>& root,
              std::optional<std::filesystem::path>& value, Compute compute) {
    std::lock_guard lock(mutex);
    auto current = SystemRoot::root();
    // Example: a first call under root A stores A with its folder; a later call under root B finds
    // the roots differ, computes again and stores B.
    if (!root || *root != current || !value) {
        root = current;
        value = compute();
    }
    return value;
}

} // namespace

std::optional<std::filesystem::path> TMFileSystemUtils::applicationDataDirectory() {
    static std::mutex mutex;
    static std::optional<std::filesystem::path> root;
    static std::optional<std::filesystem::path> value;
    // The lambda runs under the lock, so two threads cannot both try to create the folder.
    return cachedPerRoot(mutex, root, value, []() -> std::optional<std::filesystem::path> {
        auto shared = SystemRoot::resolve("/Users/Shared");
        std::error_code ec;
        if (!std::filesystem::is_directory(shared, ec)) {
            return std::nullopt;
        }
        auto folder = shared / "Tarvo";
        if (!std::filesystem::is_directory(folder, ec)) {
            if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
                return std::nullopt;
            }
            // The process's umask must not narrow the mode.
            ::chmod(folder.c_str(), 0777);
        }
        return folder;
    });
}

std::optional<std::filesystem::path> TMFileSystemUtils::shareLoginCachePath() {
    static std::mutex mutex;
    static std::optional<std::filesystem::path> root;
    static std::optional<std::filesystem::path> value;
    return cachedPerRoot(mutex, root, value, []() -> std::optional<std::filesystem::path> {
        // applicationDataDirectory never takes this function's mutex, so holding both locks here
        // cannot deadlock.
        auto folder = applicationDataDirectory();
        if (!folder) {
            return std::nullopt;
        }
        auto path = *folder / "shareInfo";
        // Logged only when the path is computed again, not on every call.
        support::TRLogger::sharedLogger().logWithAdditional(nullptr, support::TRLogger::kDebug,
                                                            "share login path is " + path.string());
        return path;
    });
}

} // namespace tarvo::tool
