/*
 * Both lookups answer with nothing: no saved share login name and an empty list of home folders.
 */
#include "tool/AccountLookups.h"

namespace tarvo::tool {

std::optional<std::string> AccountLookups::shareLoginName() {
    return std::nullopt;
}

std::vector<std::filesystem::path> AccountLookups::visibleUserHomes() {
    return {};
}

} // namespace tarvo::tool
