#pragma once

#include <string_view>

namespace tarvo::directory {

// The standard names of the user attributes that the local directory keeps.
namespace attributes {
inline constexpr std::string_view kRecordName = "dsAttrTypeStandard:RecordName";
inline constexpr std::string_view kUniqueID = "dsAttrTypeStandard:UniqueID";
inline constexpr std::string_view kGeneratedUID = "dsAttrTypeStandard:GeneratedUID";
inline constexpr std::string_view kPrimaryGroupID = "dsAttrTypeStandard:PrimaryGroupID";
inline constexpr std::string_view kComment = "dsAttrTypeStandard:Comment";
inline constexpr std::string_view kPassword = "dsAttrTypeStandard:Password";
inline constexpr std::string_view kUserShell = "dsAttrTypeStandard:UserShell";
inline constexpr std::string_view kHomeDirectory = "dsAttrTypeStandard:HomeDirectory";
inline constexpr std::string_view kRealName = "dsAttrTypeStandard:RealName";
inline constexpr std::string_view kAuthenticationAuthority =
    "dsAttrTypeStandard:AuthenticationAuthority";

// The short name of an attribute ("UniqueID" for "dsAttrTypeStandard:UniqueID").
std::string_view shortName(std::string_view attribute);
// The standard name of a short or standard name; empty when it is none of ours.
std::string_view standardName(std::string_view name);
} // namespace attributes

} // namespace tarvo::directory
