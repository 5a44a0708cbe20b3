/*
 * Translates between prefixed standard attribute names and their short forms, searching the ten
 * attributes in kAll.
 */
#include "platform/directory/DirectoryAttributes.h"

#include <array>

namespace tarvo::directory::attributes {

namespace {

constexpr std::string_view kPrefix = "dsAttrTypeStandard:";

constexpr std::array<std::string_view, 10> kAll = {
    kRecordName, kUniqueID,  kGeneratedUID,  kPrimaryGroupID, kComment,
    kPassword,   kUserShell, kHomeDirectory, kRealName,       kAuthenticationAuthority};

} // namespace

std::string_view shortName(std::string_view attribute) {
    return attribute.starts_with(kPrefix) ? attribute.substr(kPrefix.size()) : attribute;
}

// Either form is accepted: "UniqueID" and "dsAttrTypeStandard:UniqueID" both give the latter. Any
// other name gives an empty view.
std::string_view standardName(std::string_view name) {
    for (std::string_view attribute : kAll) {
        if (attribute == name || shortName(attribute) == name) {
            return attribute;
        }
    }
    return {};
}

} // namespace tarvo::directory::attributes
