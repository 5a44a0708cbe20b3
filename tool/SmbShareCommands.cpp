/*
 * Tool handlers that work on the SMB sharing configuration. Three of them open it for writing
 * through the command runner, to remove one share record, remove all the records the tool made, or
 * set the logging level. The fourth tells the server to reread its configuration.
 */
#include "tool/SmbShareCommands.h"

#include "support/ToolCommands.h"
#include "tool/ToolContext.h"
#include "tool/sharing/TMSharingConfiguration.h"

namespace tarvo::tool::smb {

bool removeShare(ToolContext& context) {
    auto name = context.string(support::ToolKeys::kShareName);
    // Without a share name the configuration is never opened.
    if (!name) {
        return false;
    }
    auto configuration =
        TMSharingConfiguration::defaultConfigurationForWriting(true, context.runner());
    return configuration->removeShareWithName(*name);
}

bool removeAllShares(ToolContext& context) {
    auto configuration =
        TMSharingConfiguration::defaultConfigurationForWriting(true, context.runner());
    return configuration->removeSharesWeCreated();
}

bool notifyOfNewShares(ToolContext& context) {
    // The notification's outcome is not reported; this handler returns true in every case.
    TMSharingConfiguration::notifyServerOfChangedConfiguration(context.runner());
    return true;
}

bool setLoggingLevel(ToolContext& context) {
    auto configuration =
        TMSharingConfiguration::defaultConfigurationForWriting(true, context.runner());
    // A missing logging level argument is passed on as 0.
    return configuration->setSambaLoggingLevel(
        context.integer(support::ToolKeys::kNewLoggingLevel).value_or(0));
}

} // namespace tarvo::tool::smb
