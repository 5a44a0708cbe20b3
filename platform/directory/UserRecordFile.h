#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace tarvo::directory {

// The attributes of one user that passwd cannot hold, kept as a small
// property list per user under the system root.
struct UserRecord {
    std::string generatedUID;
    std::optional<std::string> comment;
    std::optional<std::string> password;
    std::vector<std::string> authenticationAuthority;
    bool createdGroup = false; // the user's primary group was made for it
};

class UserRecordFile {
public:
    // "/var/db/directory/users/<name>.plist" under the system root.
    static std::filesystem::path path(std::string_view userName);
    // The user's record; nothing when it has none or it cannot be read.
    static std::optional<UserRecord> read(std::string_view userName);
    // Writes the record atomically (mode 0600, folders 0700).
    static Result<void> write(std::string_view userName, const UserRecord& record);
    // Removes the record; a missing one is no error.
    static void remove(std::string_view userName);
};

} // namespace tarvo::directory
