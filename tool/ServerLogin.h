#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo::tool {

// What the server installation needs of the share login account: the name
// the daemon runs as, and a credentials file with that name and a password
// of the server's own.
class ServerLogin {
public:
    virtual ~ServerLogin() = default;

    // The share login account's name, or nothing when there is none.
    virtual std::optional<std::string> savedLoginName() = 0;

    // Writes a credentials file for `name` with a new random password.
    virtual bool saveRandomPasswordInfoToPath(const std::filesystem::path& path,
                                              const std::string& name) = 0;
};

} // namespace tarvo::tool
