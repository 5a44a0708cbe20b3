#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tarvo {

// One account of the user database.
struct UserRecord {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
    std::string shell;
};

// Lookups in the OS user database under the system root ("/etc/passwd" and
// "/etc/group" resolved through SystemRoot), so that a test root with its
// own accounts is seen the way the real machine's would be.
class UserDatabase {
public:
    static std::optional<UserRecord> userNamed(std::string_view name);
    static std::optional<UserRecord> userWithId(uid_t uid);
    static std::optional<gid_t> groupNamed(std::string_view name);
};

} // namespace tarvo
