#pragma once

#include "tool/ServerLogin.h"

namespace tarvo::tool {

class CommandRunner;

// The server's view of the share login account (TMShareLogin): asking for
// its name may create or repair the account, through the tool's runner.
class ShareLoginServerLogin : public ServerLogin {
public:
    explicit ShareLoginServerLogin(CommandRunner& runner) : runner_(runner) {}

    std::optional<std::string> savedLoginName() override;
    bool saveRandomPasswordInfoToPath(const std::filesystem::path& path,
                                      const std::string& name) override;

private:
    CommandRunner& runner_;
};

} // namespace tarvo::tool
