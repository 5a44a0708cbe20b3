/*
 * Stores the per-user record as an XML property list under the system root. read maps the
 * dictionary's keys onto UserRecord and tolerates missing or mistyped values. write rebuilds the
 * whole dictionary from the record and replaces the file through Files::writeAtomically.
 */
#include "platform/directory/UserRecordFile.h"

#include <sys/stat.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::directory {

namespace {

constexpr std::string_view kGeneratedUID = "GeneratedUID";
constexpr std::string_view kComment = "Comment";
constexpr std::string_view kPassword = "Password";
constexpr std::string_view kAuthenticationAuthority = "AuthenticationAuthority";
constexpr std::string_view kCreatedGroup = "CreatedGroup";

// Nothing when the key is missing or holds a non-string value.
std::optional<std::string> stringAt(const PlistValue& record, std::string_view key) {
    const PlistValue* value = record.find(key);
    if (value == nullptr || value->asString() == nullptr) {
        return std::nullopt;
    }
    return *value->asString();
}

} // namespace

std::filesystem::path UserRecordFile::path(std::string_view userName) {
    return SystemRoot::resolve("/var/db/directory/users") / (std::string(userName) + ".plist");
}

std::optional<UserRecord> UserRecordFile::read(std::string_view userName) {
    auto plist = PropertyList::readFile(path(userName));
    // A missing, unreadable or non-dictionary file all give nothing, so callers cannot tell them
    // apart.
    if (!plist || plist->asDictionary() == nullptr) {
        return std::nullopt;
    }
    UserRecord record;
    // A missing GeneratedUID reads as an empty string. Non-string authority entries are skipped,
    // and a non-boolean CreatedGroup reads as false.
    record.generatedUID = stringAt(*plist, kGeneratedUID).value_or("");
    record.comment = stringAt(*plist, kComment);
    record.password = stringAt(*plist, kPassword);
    if (const PlistValue* list = plist->find(kAuthenticationAuthority);
        list != nullptr && list->asArray() != nullptr) {
        for (const auto& item : *list->asArray()) {
            if (item.asString() != nullptr) {
                record.authenticationAuthority.push_back(*item.asString());
            }
        }
    }
    if (const PlistValue* created = plist->find(kCreatedGroup)) {
        record.createdGroup = created->asBoolean().value_or(false);
    }
    return record;
}

Result<void> UserRecordFile::write(std::string_view userName, const UserRecord& record) {
    PlistValue::Dictionary plist;
    plist.emplace(kGeneratedUID, PlistValue::string(record.generatedUID));
    // Absent optionals are left out of the file, while the authority list (possibly empty) and
    // CreatedGroup are always written.
    if (record.comment) {
        plist.emplace(kComment, PlistValue::string(*record.comment));
    }
    if (record.password) {
        plist.emplace(kPassword, PlistValue::string(*record.password));
    }
    PlistValue::Array authority;
    for (const auto& value : record.authenticationAuthority) {
        authority.push_back(PlistValue::string(value));
    }
    plist.emplace(kAuthenticationAuthority, PlistValue::array(std::move(authority)));
    plist.emplace(kCreatedGroup, PlistValue::boolean(record.createdGroup));

    const auto file = path(userName);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        return Error::posix(ec.value(), "create " + file.parent_path().string());
    }
    ::chmod(file.parent_path().c_str(), 0700);
    auto bytes = PropertyList::serialize(PlistValue::dictionary(std::move(plist)),
                                         PropertyList::Format::Xml);
    return Files::writeAtomically(file, bytes, 0600);
}

void UserRecordFile::remove(std::string_view userName) {
    std::error_code ec;
    // Any error, a missing file included, is discarded through ec.
    std::filesystem::remove(path(userName), ec);
}

} // namespace tarvo::directory
