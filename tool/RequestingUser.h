#pragma once

#include <optional>
#include <sys/types.h>

namespace tarvo::tool {

// The user on whose behalf the tool runs. Started directly by a root client
// the tool runs wholly as root. Started through an elevator (pkexec or sudo),
// it learns the requesting user from PKEXEC_UID or SUDO_UID and takes that
// user as its real user id, keeping effective uid 0, as a privileged launch
// does; the commands it runs are still run wholly as root.
class RequestingUser {
public:
    // The uid the elevator names, if the process is wholly root and one does.
    static std::optional<uid_t> fromElevator();

    // Makes `uid` the real user id (and its primary group the real group id);
    // false when that failed.
    static bool adopt(uid_t uid);
};

} // namespace tarvo::tool
