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

bool removeShare(ToolContext&) {
    return notAvailable("remove share");
}

bool removeAllShares(ToolContext&) {
    return notAvailable("remove all shares");
}

bool notifyOfNewShares(ToolContext&) {
    return notAvailable("notify of new shares");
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

} // namespace tarvo::tool::pending
