#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarvo::directory {

struct PasswdEntry {
    std::string name;
    std::string password;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string gecos;
    std::string home;
    std::string shell;
};

struct GroupEntry {
    std::string name;
    gid_t gid = 0;
    std::vector<std::string> members;
};

// Readers of the user database's text files. Lines that are not entries
// (comments, lines with the wrong number of fields or bad ids) are skipped.
class UserDatabase {
public:
    static std::vector<PasswdEntry> parsePasswd(std::string_view text);
    static std::vector<GroupEntry> parseGroup(std::string_view text);
    // The password hash of `name` in shadow text.
    static std::optional<std::string> shadowHash(std::string_view text, std::string_view name);
    // The numeric value of `key` in login.defs text.
    static std::optional<long> loginDefsNumber(std::string_view text, std::string_view key);
};

} // namespace tarvo::directory
