#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory/LocalDirectory.h"

namespace tarvo::tool {

class CommandRunner;

// Reads and changes user records of the local directory for the tool: lists
// an attribute over all users, picks a free user id, creates the share login
// account and deletes the share login accounts again by name prefix.
class TMDirectoryServices {
public:
    // Values this class writes.
    static constexpr std::string_view kCreatedUserComment =
        "Tarvo Audiants connect to this computer using this login";
    static constexpr std::string_view kPasswordPlaceholder = "********";
    static constexpr std::string_view kCreatedUserAuthenticationAuthority =
        ";ShadowHash;HASHLIST:<SALTED_SHA1,SMB-NT,SMB-LAN-MANAGER>";
    static constexpr std::string_view kDefaultHome = "/dev/null";
    static constexpr std::string_view kDefaultShell = "/usr/bin/false";
    static constexpr int kFirstUserID = 301;
    static constexpr int kProtectedUserID = 501;
    static constexpr std::size_t kStepBufferSize = 4096;

    // A ready object, or null when the local directory cannot be opened.
    // Account programs and the directory tool run through `runner`.
    static std::unique_ptr<TMDirectoryServices> create(CommandRunner& runner);

    // True when `status` is 0; always logs "result from <operation> = <status>".
    static bool testResult(int status, std::string_view operation);

    // Every value of `attribute` over all users, or nothing on error.
    std::optional<std::vector<std::string>> allValuesOfUserAttribute(std::string_view attribute);
    std::optional<std::vector<std::string>> allUsersNames();

    // The lowest free user id from 301 up; nothing when the ids cannot be read.
    std::optional<int> unusedUserID();

    // A new UUID in its 36-character upper-case text form.
    static std::string uniqueIDString();

    // Creates the user with the given attributes and sets its password.
    // Absent ids default to unusedUserID (the group id to the user id), home
    // to "/dev/null", shell to "/usr/bin/false".
    bool createUserNamed(std::string_view fullName, std::string_view login,
                         std::string_view password, std::optional<std::string> userID = {},
                         std::optional<std::string> groupID = {},
                         std::optional<std::string> home = {},
                         std::optional<std::string> shell = {});

    // Deletes every user whose name begins with `prefix` (case-sensitive)
    // and whose id is below 501, with its password-hash files. YES unless
    // opening or deleting a record failed.
    bool deleteUsersWithNamesBeginningWith(std::string_view prefix);

    // Sets the password with the directory tool ("dscl . passwd"), the
    // password as one argument.
    void setTenSevenPassword(std::string_view password, std::string_view username);

private:
    TMDirectoryServices(directory::LocalDirectory directory, CommandRunner& runner)
        : directory_(std::move(directory)), runner_(runner) {}

    directory::LocalDirectory directory_;
    CommandRunner& runner_;
};

} // namespace tarvo::tool
