/*
 * Reads and changes user records of the local directory, with its account programs run through the
 * tool's command runner. The listing helpers read one attribute over all users, and unusedUserID
 * scans those values for a free id. createUserNamed builds a full record and then sets the
 * password twice, once through the directory and once with dscl. deleteUsersWithNamesBeginningWith
 * picks matching low-id accounts, deletes each record and clears its Samba and shadow hash files,
 * logging each directory status through testResult.
 */
#include "tool/TMDirectoryServices.h"

#include <algorithm>

#include <uuid/uuid.h>

#include "platform/directory/DirectoryAttributes.h"
#include "platform/foundation/SystemRoot.h"
#include "support/TRLogger.h"
#include "tool/CommandRunner.h"

namespace tarvo::tool {

namespace {

namespace a = directory::attributes;

constexpr int kSuccess = 0;
constexpr int kFailure = -1;

void log(int level, const std::string& message) {
    support::TRLogger::sharedLogger().logWithAdditional(nullptr, level, message);
}

// Turns a result into a status for testResult: success is 0, and an error whose code is 0 becomes
// -1, so a failure never reads as success.
int statusOf(const Result<void>& result) {
    if (result) {
        return kSuccess;
    }
    return result.error().code != 0 ? result.error().code : kFailure;
}

// The directory's account programs run through the tool's command runner.
directory::AccountCommand accountCommandOver(CommandRunner& runner) {
    // The runner is captured by reference, so it must outlive the directory that holds this
    // command. A failure to run is passed up as an error. A program that ran returns its exit
    // status, and its output is logged only when that status is non-zero.
    return [&runner](const std::vector<std::string>& argv) -> Result<int> {
        auto outcome = runner.run(argv);
        if (!outcome) {
            return outcome.error();
        }
        if (outcome->status != 0 && !outcome->output.empty()) {
            log(support::TRLogger::kDebug, argv[0] + ": " + outcome->output);
        }
        return outcome->status;
    };
}

// Removes the hash file named `component` in `folder`; a name that could
// leave the folder is never used.
void removeHashFile(const std::filesystem::path& folder, const std::string& component,
                    std::string_view extension = {}) {
    // Rejects empty names, "." and "..", and any name holding a slash, so the joined path stays
    // directly inside the folder.
    if (component.empty() || component == "." || component == ".." ||
        component.find('/') != std::string::npos) {
        return;
    }
    std::error_code ec;
    // Errors, including a file that is already gone, are absorbed by the error_code.
    std::filesystem::remove(folder / (component + std::string(extension)), ec);
}

} // namespace

std::unique_ptr<TMDirectoryServices> TMDirectoryServices::create(CommandRunner& runner) {
    auto directory = directory::LocalDirectory::open(accountCommandOver(runner));
    // Returns null rather than an object without a directory, so callers must test the pointer.
    if (!directory) {
        log(support::TRLogger::kDebug,
            "cannot open the local directory: " + directory.error().toString());
        return nullptr;
    }
    return std::unique_ptr<TMDirectoryServices>(
        new TMDirectoryServices(std::move(directory).value(), runner));
}

bool TMDirectoryServices::testResult(int status, std::string_view operation) {
    log(support::TRLogger::kDebug,
        "result from " + std::string(operation) + " = " + std::to_string(status));
    return status == kSuccess;
}

std::optional<std::vector<std::string>>
TMDirectoryServices::allValuesOfUserAttribute(std::string_view attribute) {
    auto values = directory_.valuesOfAttribute(attribute);
    if (!values) {
        log(support::TRLogger::kDebug,
            "listing " + std::string(attribute) + " failed: " + values.error().toString());
        return std::nullopt;
    }
    return std::move(values).value();
}

std::optional<std::vector<std::string>> TMDirectoryServices::allUsersNames() {
    return allValuesOfUserAttribute(a::kRecordName);
}

std::optional<int> TMDirectoryServices::unusedUserID() {
    auto ids = allValuesOfUserAttribute(a::kUniqueID);
    if (!ids) {
        return std::nullopt;
    }
    // Each taken id rules out one candidate, so the search ends within
    // ids->size() + 1 steps.
    for (int candidate = kFirstUserID;; ++candidate) {
        // Ids are compared as text. Example: with taken ids {"301", "302", "501"}, candidate 301
        // is found, then 302, and 303 is returned.
        if (std::find(ids->begin(), ids->end(), std::to_string(candidate)) == ids->end()) {
            return candidate;
        }
    }
}

std::string TMDirectoryServices::uniqueIDString() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    // The buffer holds the 36 characters plus the terminating NUL.
    return text;
}

bool TMDirectoryServices::createUserNamed(std::string_view fullName, std::string_view login,
                                          std::string_view password,
                                          std::optional<std::string> userID,
                                          std::optional<std::string> groupID,
                                          std::optional<std::string> home,
                                          std::optional<std::string> shell) {
    // An empty name, login or password fails before anything is read or written.
    if (fullName.empty() || login.empty() || password.empty()) {
        return false;
    }
    if (!userID) {
        auto free = unusedUserID();
        if (!free) {
            return false;
        }
        userID = std::to_string(*free);
    }
    if (!groupID) {
        // Without a group id the user id doubles as the group id, for example user 303 in group
        // 303.
        groupID = userID;
    }
    // The password step holds both lengths and both texts in a fixed buffer.
    if (login.size() + password.size() + 8 > kStepBufferSize) {
        return false;
    }
    auto existing = directory_.user(login);
    // The lookup is only logged; creation goes ahead whether or not the record exists.
    testResult(existing && *existing ? kSuccess : directory::LocalDirectory::kRecordNotFound,
               "dsOpenRecord");

    const directory::LocalDirectory::Attributes attributes = {
        {std::string(a::kRecordName), std::string(login)},
        {std::string(a::kGeneratedUID), uniqueIDString()},
        {std::string(a::kUniqueID), *userID},
        {std::string(a::kPrimaryGroupID), *groupID},
        {std::string(a::kComment), std::string(kCreatedUserComment)},
        {std::string(a::kPassword), std::string(kPasswordPlaceholder)},
        {std::string(a::kUserShell), shell.value_or(std::string(kDefaultShell))},
        {std::string(a::kHomeDirectory), home.value_or(std::string(kDefaultHome))},
        {std::string(a::kRealName), std::string(fullName)},
        {std::string(a::kAuthenticationAuthority),
         std::string(kCreatedUserAuthenticationAuthority)},
    };
    if (!testResult(statusOf(directory_.createUser(attributes)), "dsCreateRecordAndOpen")) {
        return false;
    }
    // Runs only after the record was created, so a failure here leaves the new record in place.
    if (!testResult(statusOf(directory_.setPassword(login, password)), "dsDoDirNodeAuth")) {
        return false;
    }
    // Its outcome is only logged and never changes the result.
    setTenSevenPassword(password, login);
    return true;
}

bool TMDirectoryServices::deleteUsersWithNamesBeginningWith(std::string_view prefix) {
    // An attribute that cannot be listed becomes an empty list, so a failed name listing counts as
    // no users and returns true.
    auto names = allValuesOfUserAttribute(a::kRecordName).value_or(std::vector<std::string>{});
    auto ids = allValuesOfUserAttribute(a::kUniqueID).value_or(std::vector<std::string>{});
    auto guids = allValuesOfUserAttribute(a::kGeneratedUID).value_or(std::vector<std::string>{});

    std::vector<std::string> doomedNames;
    std::vector<std::string> doomedGuids;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i].starts_with(prefix)) {
            continue;
        }
        // The id check applies only when the id list lines up with the names; otherwise a matching
        // name is deleted whatever its id. Example: id "401" is deleted and "501" is kept, while
        // text that is not a number reads as 0 and is deleted.
        if (ids.size() == names.size()) {
            long id = std::strtol(ids[i].c_str(), nullptr, 10);
            if (id >= kProtectedUserID) {
                log(support::TRLogger::kDebug, "not going to delete user " + names[i] +
                                                   " because their id is " + std::to_string(id));
                continue;
            }
        }
        doomedNames.push_back(names[i]);
        // GUIDs are collected only when their list lines up with the names, so misaligned lists
        // leave the shadow hash files alone.
        if (guids.size() == names.size()) {
            doomedGuids.push_back(guids[i]);
        }
    }
    if (doomedNames.empty()) {
        log(support::TRLogger::kDebug, "no Tarvo users to delete");
        return true;
    }
    for (const auto& name : doomedNames) {
        log(support::TRLogger::kDebug, "about to delete user " + name);
        auto record = directory_.user(name);
        // The first record that cannot be opened or deleted ends the loop with false. Users
        // deleted before it stay deleted, and no shadow hash files are removed.
        if (!testResult(record && *record ? kSuccess : directory::LocalDirectory::kRecordNotFound,
                        "dsOpenRecord")) {
            return false;
        }
        if (!testResult(statusOf(directory_.deleteUser(name)), "dsDeleteRecord")) {
            return false;
        }
        removeHashFile(directory::LocalDirectory::sambaHashFolder(), name);
    }
    // Shadow hash files are removed only after every record was deleted; each GUID loses its file
    // and its ".state" companion.
    for (const auto& guid : doomedGuids) {
        removeHashFile(directory::LocalDirectory::shadowHashFolder(), guid);
        removeHashFile(directory::LocalDirectory::shadowHashFolder(), guid, ".state");
    }
    return true;
}

void TMDirectoryServices::setTenSevenPassword(std::string_view password,
                                              std::string_view username) {
    auto outcome = runner_.run(
        {"dscl", ".", "passwd", "/Users/" + std::string(username), std::string(password)});
    // Only a failure to run dscl is logged; a non-zero exit status is not looked at.
    if (!outcome) {
        log(support::TRLogger::kInfo, "Error setting password for user: " + std::string(username));
    }
}

} // namespace tarvo::tool
