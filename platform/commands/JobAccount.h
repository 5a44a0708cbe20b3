#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/foundation/Result.h"

namespace tarvo::commands {

// The account a job runs as, looked up in the user database of the system
// root (the machine's own through the name service under "/", the root's
// etc/passwd otherwise). A job without a user name runs as root.
struct JobAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;

    static Result<JobAccount> lookUp(const std::optional<std::string>& userName);
};

} // namespace tarvo::commands
