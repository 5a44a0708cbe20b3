/*
 * Answers a user's values for one standard attribute name from the fields already merged into
 * DirectoryUser.
 */
#include "platform/directory/DirectoryUser.h"

#include "platform/directory/DirectoryAttributes.h"

namespace tarvo::directory {

// Only the full prefixed name matches, not the short one. Each attribute yields one value,
// possibly an empty string, with two exceptions: Comment yields none when the record holds no
// comment, and AuthenticationAuthority yields as many values as the record holds.
std::vector<std::string> DirectoryUser::values(std::string_view attribute) const {
    namespace a = attributes;
    if (attribute == a::kRecordName) {
        return {name};
    }
    if (attribute == a::kUniqueID) {
        return {std::to_string(uid)};
    }
    if (attribute == a::kPrimaryGroupID) {
        return {std::to_string(gid)};
    }
    if (attribute == a::kGeneratedUID) {
        return {generatedUID};
    }
    if (attribute == a::kRealName) {
        return {realName};
    }
    if (attribute == a::kHomeDirectory) {
        return {home};
    }
    if (attribute == a::kUserShell) {
        return {shell};
    }
    if (attribute == a::kPassword) {
        return {passwordPlaceholder};
    }
    if (attribute == a::kComment && comment) {
        return {*comment};
    }
    if (attribute == a::kAuthenticationAuthority) {
        return authenticationAuthority;
    }
    return {};
}

} // namespace tarvo::directory
