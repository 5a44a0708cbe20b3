/*
 * Implements ServerLogin by forwarding to TMShareLogin; only the name lookup goes through the
 * stored command runner.
 */
#include "tool/ShareLoginServerLogin.h"

#include "tool/TMShareLogin.h"

namespace tarvo::tool {

std::optional<std::string> ShareLoginServerLogin::savedLoginName() {
    return TMShareLogin::savedLoginName(runner_);
}

bool ShareLoginServerLogin::saveRandomPasswordInfoToPath(const std::filesystem::path& path,
                                                         const std::string& name) {
    return TMShareLogin::saveRandomPasswordInfoToPath(path, name);
}

} // namespace tarvo::tool
