#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::tool {

// What the file commands need to know about the machine's accounts.
class AccountLookups {
public:
    // The share login account's name, when one has been saved.
    static std::optional<std::string> shareLoginName();

    // The home folders of the visible user accounts, in the order the
    // accounts are listed, as paths on this machine (under the system root).
    static std::vector<std::filesystem::path> visibleUserHomes();
};

} // namespace tarvo::tool
