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

} // namespace tarvo::tool::pending
