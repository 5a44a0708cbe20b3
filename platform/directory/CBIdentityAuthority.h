#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo::directory {

// A person's account as the identity services show it.
struct CBIdentity {
    std::string posixName;
    uid_t uid = 0;
    std::string fullName;
    std::string homeDirectory; // as the user database holds it; resolve under the system root
};

// The identity services of the local machine.
class CBIdentityAuthority {
public:
    // The local users that are not hidden: the users of the database under
    // the system root from UID_MIN (its login.defs, else 1000) up to UID_MAX
    // with a login shell, in the database's order. Empty when the database
    // cannot be read.
    static std::vector<CBIdentity> visibleUsers();
};

} // namespace tarvo::directory
