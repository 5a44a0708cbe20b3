/*
 * Handlers that report the cached share login info and delete the share login accounts.
 */
#include "tool/ShareLoginCommands.h"

#include "tool/TMDirectoryServices.h"
#include "tool/TMShareLogin.h"
#include "tool/ToolContext.h"
#include "tool/ToolOutput.h"

namespace tarvo::tool::handlers {

bool getLoginInfo(ToolContext& context) {
    std::optional<std::vector<std::uint8_t>> data;
    bool haveCache = TMShareLogin::haveSavedTarvoLoginInfo(context.runner(), &data);
    // The cache can be reported present without data; then nothing is written but the answer is
    // still true.
    if (haveCache && data) {
        output_writeData(std::span<const std::uint8_t>(*data), output_outputPath());
    }
    return haveCache;
}

bool deleteTarvoAccounts(ToolContext& context) {
    auto directory = TMDirectoryServices::create(context.runner());
    // False when the local directory cannot be opened.
    return directory && directory->deleteUsersWithNamesBeginningWith(TMShareLogin::kLoginNameBase);
}

} // namespace tarvo::tool::handlers
