#include "tool/CommandTable.h"

#include <array>

#include "support/TRLogger.h"
#include "support/ToolCommands.h"
#include "tool/CleanupCommand.h"
#include "tool/FileCommands.h"
#include "tool/NtlmCommands.h"
#include "tool/PermissionCommands.h"
#include "tool/ServerCommands.h"
#include "tool/ShareLoginCommands.h"
#include "tool/SmbShareCommands.h"
#include "tool/ToolContext.h"
#include "tool/WatchdogTimer.h"
#include "tool/WiFiCommands.h"

namespace tarvo::tool {

namespace {

// In the order of support::toolCommands(), which holds the names.
constexpr std::array<CommandHandler, 25> kHandlers = {
    handlers::getLoginInfo,           // get login info
    smb::removeShare,                 // remove share
    smb::removeAllShares,             // remove all shares
    smb::notifyOfNewShares,           // notify of new shares
    smb::setLoggingLevel,             // set logging level
    handlers::deleteTarvoAccounts,    // delete Tarvo accounts
    handlers::removeTarvoDirectories, // remove tarvo directories
    handlers::updatePowerManagement,  // update power management
    handlers::setFilePermissions,     // set file permissions
    handlers::trashFile,              // trash file
    handlers::removeFile,             // remove file
    handlers::copyFile,               // copy file
    handlers::moveFile,               // move file
    handlers::replaceItem,            // replace item
    server::uninstallSmbLaunchdTask,  // uninstall smb launchd task
    handlers::setNtlmV1On,            // set NTLMv1 on
    handlers::setNtlmV1Off,           // set NTLMv1 off
    wifiCommands::cardPresent,        // wifi card present
    wifiCommands::joinNetwork,        // wifi join network
    wifiCommands::removeNetwork,      // wifi remove network
    wifiCommands::removeMultiple,     // wifi remove multiple
    server::addServerShare,           // add server share
    server::removeServerShare,        // remove server share
    server::uninstallServer,          // uninstall server
    server::upgradeServer,            // upgrade server
};

} // namespace

std::span<const CommandHandler> CommandTable::handlers() {
    return kHandlers;
}

std::optional<CommandHandler> CommandTable::find(std::string_view name) {
    auto commands = support::toolCommands();
    for (std::size_t i = 0; i < commands.size() && i < kHandlers.size(); ++i) {
        if (commands[i].name == name) {
            return kHandlers[i];
        }
    }
    return std::nullopt;
}

bool CommandTable::dispatch(ToolContext& context) {
    auto command = context.string(support::ToolKeys::kCommand);
    if (!command) {
        return false;
    }
    auto handler = find(*command);
    return handler ? (*handler)(context) : false;
}

namespace handlers {

bool setFilePermissions(ToolContext& context) {
    context.watchdog().cancel();
    return applyFilePermissions(context);
}

} // namespace handlers

} // namespace tarvo::tool
