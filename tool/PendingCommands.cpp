#include "tool/PendingCommands.h"

#include <string_view>

#include "support/TRLogger.h"

namespace tarvo::tool::pending {

namespace {

bool notAvailable(std::string_view command) {
    support::TRLogger::sharedLogger().log(nullptr, support::TRLogger::kWarning,
                                          "command \"" + std::string(command) +
                                              "\" is not available yet");
    return false;
}

} // namespace

bool getLoginInfo(ToolContext&) {
    return notAvailable("get login info");
}

bool deleteTarvoAccounts(ToolContext&) {
    return notAvailable("delete Tarvo accounts");
}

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

bool uninstallSmbLaunchdTask(ToolContext&) {
    return notAvailable("uninstall smb launchd task");
}

bool setNtlmV1On(ToolContext&) {
    return notAvailable("set NTLMv1 on");
}

bool setNtlmV1Off(ToolContext&) {
    return notAvailable("set NTLMv1 off");
}

bool wifiCardPresent(ToolContext&) {
    return notAvailable("wifi card present");
}

bool wifiJoinNetwork(ToolContext&) {
    return notAvailable("wifi join network");
}

bool wifiRemoveNetwork(ToolContext&) {
    return notAvailable("wifi remove network");
}

bool wifiRemoveMultiple(ToolContext&) {
    return notAvailable("wifi remove multiple");
}

bool addServerShare(ToolContext&) {
    return notAvailable("add server share");
}

bool removeServerShare(ToolContext&) {
    return notAvailable("remove server share");
}

bool uninstallServer(ToolContext&) {
    return notAvailable("uninstall server");
}

bool upgradeServer(ToolContext&) {
    return notAvailable("upgrade server");
}

} // namespace tarvo::tool::pending
