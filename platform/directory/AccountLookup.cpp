/*
 * Answers single user and group lookups. Each call reads and parses the passwd or group file under
 * the system root afresh and takes the first matching entry.
 */
#include "platform/directory/AccountLookup.h"

#include <algorithm>

#include "platform/directory/LocalDirectory.h"
#include "platform/foundation/Files.h"

namespace tarvo::directory {

namespace {

constexpr std::size_t kMaxDatabaseFile = 16 * 1024 * 1024;

std::string databaseText(std::string_view name) {
    auto bytes = Files::readAll(LocalDirectory::databaseFile(name), kMaxDatabaseFile);
    // A file that cannot be read counts as empty, so lookups answer nullopt rather than an error.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

template <typename Match> std::optional<PasswdEntry> findUser(Match match) {
    auto users = UserDatabase::parsePasswd(databaseText("passwd"));
    auto found = std::find_if(users.begin(), users.end(), match);
    // When names or ids are duplicated, the first entry in file order wins.
    return found == users.end() ? std::nullopt : std::optional<PasswdEntry>(*found);
}

} // namespace

std::optional<PasswdEntry> AccountLookup::userNamed(std::string_view name) {
    return findUser([name](const PasswdEntry& entry) { return entry.name == name; });
}

std::optional<PasswdEntry> AccountLookup::userWithId(uid_t uid) {
    return findUser([uid](const PasswdEntry& entry) { return entry.uid == uid; });
}

// Only the gid is answered; the rest of the group entry is dropped.
std::optional<gid_t> AccountLookup::groupNamed(std::string_view name) {
    auto groups = UserDatabase::parseGroup(databaseText("group"));
    auto found = std::find_if(groups.begin(), groups.end(),
                              [name](const GroupEntry& entry) { return entry.name == name; });
    return found == groups.end() ? std::nullopt : std::optional<gid_t>(found->gid);
}

} // namespace tarvo::directory
