/*
 * Two handlers that read their options from the tool context and run system commands through its
 * runner. The permissions handler clears the user-immutable flags recursively and looks up the
 * saved share login name. It then adds or removes ACL entries for that user with chmod, adding
 * search on the enclosing folder when asked. The power handler splits an option string into pmset
 * arguments.
 */
#include "tool/PermissionCommands.h"

#include <filesystem>
#include <sstream>

#include "support/TRLogger.h"
#include "support/ToolCommands.h"
#include "tool/CommandStatus.h"
#include "tool/TMShareLogin.h"
#include "tool/ToolContext.h"

namespace tarvo::tool::handlers {

namespace {

constexpr const char* kTreeRights = "allow list,search,read,file_inherit,directory_inherit";
constexpr const char* kEnclosureRights = "allow search";

void debug(const std::string& message) {
    support::TRLogger::sharedLogger().logWithAdditional(nullptr, support::TRLogger::kDebug,
                                                        message);
}

// For "a/b/" the trailing slash leaves no filename, so the path is first cut to "a/b" and the
// result is "a", the same as for "a/b".
std::string enclosingFolder(const std::string& path) {
    std::filesystem::path item(path);
    if (!item.has_filename()) {
        item = item.parent_path();
    }
    return item.parent_path().string();
}

} // namespace

bool applyFilePermissions(ToolContext& context) {
    auto path = context.string(support::ToolKeys::kFilePath);
    if (!path) {
        return false;
    }
    // A string-typed value for the add flag is ignored and adding stays the default; values of
    // other types are read as a boolean.
    bool add = true;
    if (auto found = context.instructions().find(support::ToolKeys::kDoAddPermissions);
        found != context.instructions().end() && found->second.type() != PlistValue::Type::String) {
        add = context.boolean(support::ToolKeys::kDoAddPermissions, true);
    }
    CommandRunner& runner = context.runner();
    // The status of this chflags run is not checked; the ACL change below decides the result.
    runStatus(runner, {"chflags", "-R", "nouchg", *path});

    auto login = TMShareLogin::savedLoginName(runner);
    if (!login) {
        debug("no share login account to grant access to " + *path);
        return false;
    }
    std::string op = add ? "+a" : "-a";
    std::string user = "user:" + *login + " ";
    if (context.boolean(support::ToolKeys::kDoIncludeEnclosure, false)) {
        runStatus(runner, {"chmod", op, user + kEnclosureRights, enclosingFolder(*path)});
    }
    int status = runStatus(runner, {"chmod", "-R", op, user + kTreeRights, *path});
    if (status != 0 && add) {
        // When adding fails, the entry is retried with "+a#" at index 0, which places it first in
        // the list.
        status = runStatus(runner, {"chmod", "-R", "+a#", "0", user + kTreeRights, *path});
    }
    return status == 0;
}

bool updatePowerManagement(ToolContext& context) {
    auto options = context.string(support::ToolKeys::kPmsetOptions);
    if (!options) {
        return false;
    }
    std::vector<std::string> argv{"pmset"};
    std::istringstream words(*options);
    // Splits on whitespace with no quoting, so an option value that contains spaces becomes
    // separate arguments.
    for (std::string word; words >> word;) {
        argv.push_back(word);
    }
    std::string line;
    for (const auto& arg : argv) {
        line += (line.empty() ? "" : " ") + arg;
    }
    debug("power management command is '" + line + "'");
    int status = runStatus(context.runner(), argv);
    if (status != 0) {
        debug("pmset status = " + std::to_string(status));
    }
    return status == 0;
}

} // namespace tarvo::tool::handlers
