#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/directory/AccountCommand.h"
#include "platform/directory/DirectoryUser.h"
#include "platform/foundation/Result.h"

namespace tarvo::directory {

// The local directory's users: the system's user database under the system
// root (etc/passwd, etc/group, etc/shadow), changed only through the
// system's useradd, groupadd, usermod, userdel and groupdel (with --prefix
// when the root is not "/"), plus one small record file per user for the
// attributes that passwd cannot hold. Passwords are stored as SHA-512 crypt
// hashes in shadow; the password-hash files of the user live under the root
// in "/var/db/shadow/hash" and "/var/db/samba/hash".
class LocalDirectory {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    // Error codes of the directory's own domain.
    static constexpr const char* kErrorDomain = "TarvoLocalDirectoryErrorDomain";
    static constexpr int kRecordNotFound = -14136;
    static constexpr int kRecordAlreadyExists = -14135;
    static constexpr int kInvalidAttribute = -14134;
    static constexpr int kCommandFailed = -14090;

    // The directory under the current system root. Under a root other than
    // "/" the missing files of an empty user database are created; under "/"
    // a missing etc/passwd is an error.
    static Result<LocalDirectory> open(AccountCommand run = spawnAccountCommand);

    // Every user of the database, in its order.
    Result<std::vector<DirectoryUser>> users() const;
    // The user named exactly `name`, or nothing.
    Result<std::optional<DirectoryUser>> user(std::string_view name) const;
    // Every value of `attribute` (standard name) over all users, in order.
    Result<std::vector<std::string>> valuesOfAttribute(std::string_view attribute) const;

    // Creates a user from standard attributes (RecordName, UniqueID and
    // PrimaryGroupID are required; the group is created when no group holds
    // that id). The account has no usable password until setPassword.
    Result<void> createUser(const Attributes& attributes);
    // Removes the user, the group made for it, and its record file.
    Result<void> deleteUser(std::string_view name);

    // Sets the login password (SHA-512 crypt in shadow) and rewrites the
    // user's password-hash files for its enabled hash types.
    Result<void> setPassword(std::string_view name, std::string_view password);
    // Switches one hash type of the user's authentication authority on or off.
    Result<void> setHashType(std::string_view name, std::string_view type, bool on);
    // True when `password` is the user's login password (crypt against shadow).
    bool checkPassword(std::string_view name, std::string_view password) const;

    // Fixed places under the system root.
    static std::filesystem::path databaseFile(std::string_view name); // "passwd", "group", ...
    static std::filesystem::path recordFile(std::string_view userName);
    static std::filesystem::path shadowHashFolder(); // "/var/db/shadow/hash"
    static std::filesystem::path sambaHashFolder();  // "/var/db/samba/hash"

private:
    explicit LocalDirectory(AccountCommand run) : run_(std::move(run)) {}
    Result<void> runAccountCommand(std::vector<std::string> argv) const;

    AccountCommand run_;
};

} // namespace tarvo::directory
