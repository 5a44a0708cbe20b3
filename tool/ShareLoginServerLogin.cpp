#include "tool/ShareLoginServerLogin.h"

#include "support/TRLogger.h"

namespace tarvo::tool {

// Until the share login account is built, there is no account to run as.
std::optional<std::string> ShareLoginServerLogin::savedLoginName() {
    return std::nullopt;
}

bool ShareLoginServerLogin::saveRandomPasswordInfoToPath(const std::filesystem::path&,
                                                         const std::string&) {
    support::TRLogger::sharedLogger().log(nullptr, support::TRLogger::kWarning,
                                          "the share login account is not available yet");
    return false;
}

} // namespace tarvo::tool
