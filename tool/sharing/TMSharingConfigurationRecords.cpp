// The share-point record side of TMSharingConfiguration.
#include <algorithm>
#include <filesystem>

#include "platform/foundation/SystemRoot.h"
#include "support/TRLogger.h"
#include "tool/sharing/TMSharingConfiguration.h"

namespace tarvo::tool {

namespace {

using support::TRLogger;

// The marker can appear anywhere in a record's comment for isOurComment to accept it.
constexpr std::string_view kMarker = "Used by Tarvo Audiants to play music from";
// Used only in the debug message written before a record is deleted.
constexpr const char* kRecordType = "SharePoints";

void logAt(int level, const std::string& message) {
    // Every message goes to the shared logger with no additional object.
    TRLogger::sharedLogger().logWithAdditional(nullptr, level, message);
}

std::string describe(const Error& error) {
    return error.toString();
}

// "~", "." and ".." resolved, redundant separators removed.
std::string standardized(const std::string& path) {
    // For example, "/srv/music/./albums/" normalizes to "/srv/music/albums/", and the loop drops
    // the trailing slash. The size check keeps "/" on its own.
    auto expanded = SystemRoot::expandTilde(path).lexically_normal().string();
    while (expanded.size() > 1 && expanded.back() == '/') {
        expanded.pop_back();
    }
    return expanded;
}

} // namespace

// A failed open leaves node_ empty, so the next call runs the opener again.
Result<std::shared_ptr<ShareRecordStore>> TMSharingConfiguration::openNode() {
    // Finding the store runs testparm, so one found store serves the
    // object's whole life.
    if (!node_) {
        auto opened = openNode_();
        if (!opened) {
            return opened.error();
        }
        node_ = *opened;
    }
    return node_;
}

bool TMSharingConfiguration::isOurComment(const std::optional<std::string>& comment) {
    return comment && comment->find(kMarker) != std::string::npos;
}

std::map<std::string, std::string>& TMSharingConfiguration::cachedSharePaths() {
    // One map is shared by every configuration in the process. It is never deleted, so it stays
    // usable even during static destruction.
    static auto* paths = new std::map<std::string, std::string>(); // lives for the process
    return *paths;
}

// The result is kept in currentShareNames_ for the object's life. The cache is set to an empty set
// before the store is opened, so after an open failure this call returns nothing, while later
// calls return the empty set.
std::optional<std::set<std::string>> TMSharingConfiguration::_currentShareNames() {
    if (currentShareNames_) {
        return currentShareNames_;
    }
    logAt(TRLogger::kDebug, "getting share names");
    currentShareNames_.emplace();
    auto node = openNode();
    if (!node) {
        logAt(TRLogger::kInfo,
              "Error creating node in -[TMSharingConfiguration _currentShareNames]: " +
                  describe(node.error()));
        return std::nullopt;
    }
    auto records = (*node)->queryAll();
    // A failed query and an empty store both leave the cached set empty, and that empty set is
    // returned.
    if (!records || records->empty()) {
        logAt(TRLogger::kInfo,
              "no records returned in -[TMSharingConfiguration _currentShareNames]");
        return currentShareNames_;
    }
    for (const auto& record : *records) {
        currentShareNames_->insert(record.name);
    }
    return currentShareNames_;
}

// Deletes a record only when its comment carries the marker; a record without it stays, though its
// cached path is still dropped. Returns true only when both the removal and the sync succeed.
bool TMSharingConfiguration::removeShareWithName(const std::string& name) {
    auto node = openNode();
    if (!node) {
        logAt(TRLogger::kInfo,
              "Error creating node in -[TMSharingConfiguration removeShareWithName:" + name +
                  "]: " + describe(node.error()));
        return false;
    }
    auto record = (*node)->fetch(name);
    // Reached both when the fetch fails and when it finds no record.
    if (!record || !*record) {
        logAt(TRLogger::kInfo, "no SharePoint record with name=" + name);
        return false;
    }
    if (!isOurComment((*record)->comment)) {
        logAt(TRLogger::kInfo, "Not deleting record for share name '" + name +
                                   "' because it doesn't have our comment");
        cachedSharePaths().erase(name);
        return false;
    }
    logAt(TRLogger::kDebug,
          "deleting existing record: " + name + " (" + std::string(kRecordType) + ")");
    if (auto removed = (*node)->remove(name); !removed) {
        logAt(TRLogger::kInfo, "Error deleting record: " + describe(removed.error()));
        return false;
    }
    if (auto synced = (*node)->synchronize(); !synced) {
        logAt(TRLogger::kInfo, "Error syncing in -[TMSharingConfiguration removeShareWithName:" +
                                   name + "]: " + describe(synced.error()));
        return false;
    }
    // The cached path is dropped only after both the removal and the sync have succeeded.
    cachedSharePaths().erase(name);
    return true;
}

// Walks the cached share names, so shares added after the first name query are not seen. A failed
// fetch or removal marks the run as failed, but the loop goes on with the remaining names, and
// removeShareWithName fetches each matching record again.
bool TMSharingConfiguration::removeSharesWeCreated() {
    auto node = openNode();
    if (!node) {
        logAt(TRLogger::kInfo,
              "Error creating node in -[TMSharingConfiguration removeSharesWeCreated]: " +
                  describe(node.error()));
        return false;
    }
    bool failed = false;
    for (const auto& name : _currentShareNames().value_or(std::set<std::string>())) {
        auto record = (*node)->fetch(name);
        if (!record || !*record) {
            // A successful fetch with no record reads "no such record"; otherwise the store's
            // error is described.
            const std::string reason = record ? "no such record" : describe(record.error());
            logAt(TRLogger::kInfo, "Error getting '" + name +
                                       "' record in -[TMSharingConfiguration "
                                       "removeSharesWeCreated]: " +
                                       reason);
            failed = true;
            continue;
        }
        const std::string comment = (*record)->comment.value_or("");
        if (isOurComment((*record)->comment)) {
            logAt(TRLogger::kDebug, "deleting share '" + name + "' with comment '" + comment + "'");
            if (!removeShareWithName(name)) {
                failed = true;
            }
        } else {
            logAt(TRLogger::kDebug, "keeping share '" + name + "' with comment '" + comment + "'");
        }
    }
    return !failed;
}

// Backslashes become slashes. The first non-empty component names the share, and the rest is a
// subfolder below its path. For example, "\Music\Albums" with a record path of "/srv/music" gives
// "/srv/music/Albums".
std::optional<std::string>
TMSharingConfiguration::fileSystemPathForShareNamed(const std::string& networkPath) {
    std::string slashed = networkPath;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::vector<std::string> components;
    for (const auto& component : std::filesystem::path(slashed)) {
        const std::string text = component.string();
        if (!text.empty() && text != "/") {
            components.push_back(text);
        }
    }
    if (components.empty()) {
        return std::nullopt;
    }
    std::filesystem::path below;
    for (std::size_t i = 1; i < components.size(); ++i) {
        below /= components[i];
    }
    auto node = openNode();
    if (!node) {
        return std::nullopt;
    }
    auto record = (*node)->fetch(components.front());
    // A missing record or a record without a path gives nothing, and nothing is logged here.
    if (!record || !*record || !(*record)->path || (*record)->path->empty()) {
        return std::nullopt;
    }
    std::filesystem::path folder = *(*record)->path;
    return below.empty() ? folder.string() : (folder / below).string();
}

std::optional<std::string>
TMSharingConfiguration::nameOfShareWithPath(const std::string& folderPath) {
    // Only the argument is standardized, and stored paths are compared exactly as queryAll returns
    // them.
    const std::string wanted = standardized(folderPath);
    auto node = openNode();
    if (!node) {
        logAt(TRLogger::kInfo,
              "Error creating node in -[TMSharingConfiguration nameOfShareWithPath:" + wanted +
                  "]: " + describe(node.error()));
        return std::nullopt;
    }
    auto records = (*node)->queryAll();
    if (!records || records->empty()) {
        logAt(TRLogger::kInfo,
              "no records returned in -[TMSharingConfiguration nameOfShareWithPath:" + wanted +
                  "]");
        return std::nullopt;
    }
    std::optional<std::string> name;
    // When several records have the path, the last one returned by queryAll wins.
    for (const auto& record : *records) {
        if (record.path && *record.path == wanted) {
            name = record.name;
        }
    }
    logAt(TRLogger::kInfo, "got shareName=" + name.value_or("(null)") + " for path=" + wanted);
    return name;
}

} // namespace tarvo::tool
