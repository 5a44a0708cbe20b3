#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarvo::directory {

// One user of the local directory: the entry of the user database (passwd)
// and the attributes that passwd cannot hold, from the user's record file.
struct DirectoryUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string realName; // the first field of the comment (GECOS) field
    std::string home;     // as the database holds it, relative to the system root
    std::string shell;
    std::string generatedUID;                         // from the record, else derived from uid
    std::optional<std::string> comment;               // from the record only
    std::string passwordPlaceholder;                  // "********" unless the record says otherwise
    std::vector<std::string> authenticationAuthority; // from the record only
    bool hasRecord = false;                           // false for users made by other means

    // The values of `attribute` (standard name); empty when the user has none.
    std::vector<std::string> values(std::string_view attribute) const;
};

} // namespace tarvo::directory
