#pragma once

#include <optional>
#include <string_view>
#include <sys/types.h>

#include "platform/directory/UserDatabase.h"

namespace tarvo::directory {

// Single lookups in the user database under the system root, read afresh
// each time, for the command stand-ins and the file commands.
class AccountLookup {
public:
    static std::optional<PasswdEntry> userNamed(std::string_view name);
    static std::optional<PasswdEntry> userWithId(uid_t uid);
    static std::optional<gid_t> groupNamed(std::string_view name);
};

} // namespace tarvo::directory
