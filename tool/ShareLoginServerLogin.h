#pragma once

#include "tool/ServerLogin.h"

namespace tarvo::tool {

// The server's view of the share login account (TMShareLogin).
class ShareLoginServerLogin : public ServerLogin {
public:
    std::optional<std::string> savedLoginName() override;
    bool saveRandomPasswordInfoToPath(const std::filesystem::path& path,
                                      const std::string& name) override;
};

} // namespace tarvo::tool
