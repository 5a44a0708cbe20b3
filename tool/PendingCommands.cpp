/*
 * Stub handlers. Each one logs a warning naming its command through the shared logger and returns
 * false, so a request for any of these commands fails after only a log line.
 */
#include "tool/PendingCommands.h"

#include <string_view>

#include "support/TRLogger.h"

namespace tarvo::tool::pending {

namespace {

// Returns false so that each stub can hand this result straight back as the handler's verdict.
bool notAvailable(std::string_view command) {
    support::TRLogger::sharedLogger().log(nullptr, support::TRLogger::kWarning,
                                          "command \"" + std::string(command) +
                                              "\" is not available yet");
    return false;
}

} // namespace

bool removeTarvoDirectories(ToolContext&) {
    return notAvailable("remove tarvo directories");
}

bool updatePowerManagement(ToolContext&) {
    return notAvailable("update power management");
}

bool setFilePermissions(ToolContext&) {
    return notAvailable("set file permissions");
}

bool trashFile(ToolContext&) {
    return notAvailable("trash file");
}

bool removeFile(ToolContext&) {
    return notAvailable("remove file");
}

bool copyFile(ToolContext&) {
    return notAvailable("copy file");
}

bool moveFile(ToolContext&) {
    return notAvailable("move file");
}

bool replaceItem(ToolContext&) {
    return notAvailable("replace item");
}

// These share their names with handlers::setNtlmV1On and handlers::setNtlmV1Off but live in the
// pending namespace, so which one runs depends on the function the caller binds.
bool setNtlmV1On(ToolContext&) {
    return notAvailable("set NTLMv1 on");
}

bool setNtlmV1Off(ToolContext&) {
    return notAvailable("set NTLMv1 off");
}

} // namespace tarvo::tool::pending
