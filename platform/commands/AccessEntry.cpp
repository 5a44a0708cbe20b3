/*
 * Turns the chmod "+a" entry text into an AccessEntry and derives the POSIX permission bits for
 * the access and default ACLs. parse splits "TAG:NAME allow RIGHTS" and resolves the name through
 * AccountLookup or as a decimal id. It then feeds each comma-separated right to applyRight, which
 * sets file bits, folder bits or inherit flags. accessBits and defaultBits pick from those fields
 * according to the item kind and the inherit flags.
 */
#include "platform/commands/AccessEntry.h"

#include <acl/libacl.h>
#include <cerrno>
#include <charconv>
#include <sys/acl.h>

#include "platform/directory/AccountLookup.h"

namespace tarvo::commands {

namespace {

Error invalid(std::string reason) {
    return Error::posix(EINVAL, std::move(reason));
}

// Accepts only a complete, non-empty decimal string: "12x" and "" give nullopt, and values beyond
// unsigned range fail inside from_chars.
std::optional<unsigned> decimal(std::string_view text) {
    unsigned value = 0;
    auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || rest != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Sets the bits one right stands for; false for a right we do not know.
bool applyRight(std::string_view right, AccessEntry& entry) {
    if (right == "read") {
        entry.fileBits |= ACL_READ;
    } else if (right == "write" || right == "append") {
        entry.fileBits |= ACL_WRITE;
    } else if (right == "execute") {
        entry.fileBits |= ACL_EXECUTE;
    } else if (right == "list") {
        entry.folderBits |= ACL_READ;
    } else if (right == "search") {
        entry.folderBits |= ACL_EXECUTE;
    } else if (right == "add_file" || right == "add_subdirectory" || right == "delete_child") {
        entry.folderBits |= ACL_WRITE;
    } else if (right == "file_inherit") {
        entry.fileInherit = true;
    } else if (right == "directory_inherit") {
        entry.folderInherit = true;
    } else if (right == "only_inherit") {
        entry.onlyInherit = true;
    } else if (right == "delete" || right == "readattr" || right == "writeattr" ||
               right == "readextattr" || right == "writeextattr" || right == "readsecurity" ||
               right == "writesecurity" || right == "chown" || right == "limit_inherit") {
        // Rights that POSIX ACLs do not carry; the owner's bits decide them.
    } else {
        return false;
    }
    return true;
}

} // namespace

Result<AccessEntry> AccessEntry::parse(std::string_view text) {
    AccessEntry entry;
    std::size_t colon = text.find(':');
    // Searching from the colon makes the name end at the first space after it: "user:ann allow
    // read" gives tag "user", name "ann" and rest "allow read".
    std::size_t space = text.find(' ', colon == std::string_view::npos ? 0 : colon);
    if (colon == std::string_view::npos || space == std::string_view::npos) {
        return invalid("not an access entry: " + std::string(text));
    }
    std::string_view tag = text.substr(0, colon);
    std::string name(text.substr(colon + 1, space - colon - 1));
    std::string_view rest = text.substr(space + 1);
    if (tag == "user") {
        entry.tag = Tag::User;
        // The name is looked up first, so an account literally named "1000" wins over id 1000; the
        // name is read as a number only when the lookup fails.
        if (auto user = directory::AccountLookup::userNamed(name)) {
            entry.id = user->uid;
        } else if (auto id = decimal(name)) {
            entry.id = *id;
        } else {
            return invalid("unknown user: " + name);
        }
    } else if (tag == "group") {
        entry.tag = Tag::Group;
        if (auto group = directory::AccountLookup::groupNamed(name)) {
            entry.id = *group;
        } else if (auto id = decimal(name)) {
            entry.id = *id;
        } else {
            return invalid("unknown group: " + name);
        }
    } else {
        return invalid("unknown entry kind: " + std::string(tag));
    }

    std::size_t kindEnd = rest.find(' ');
    std::string_view kind = rest.substr(0, kindEnd);
    if (kind == "deny") {
        return invalid("deny entries are not supported");
    }
    // A bare "allow" with nothing after it is refused here, as is any kind other than allow or
    // deny.
    if (kind != "allow" || kindEnd == std::string_view::npos) {
        return invalid("expected \"allow RIGHTS\": " + std::string(rest));
    }
    std::string_view rights = rest.substr(kindEnd + 1);
    // Every token must be a known right: "read,,write" fails on the empty token, while a single
    // trailing comma empties rights and ends the loop.
    while (!rights.empty()) {
        std::size_t comma = rights.find(',');
        std::string_view right = rights.substr(0, comma);
        if (!applyRight(right, entry)) {
            return invalid("unknown right: " + std::string(right));
        }
        rights = comma == std::string_view::npos ? std::string_view() : rights.substr(comma + 1);
    }
    return entry;
}

unsigned AccessEntry::accessBits(bool isFolder) const {
    if (!isFolder) {
        return fileBits;
    }
    // only_inherit keeps the entry off the folder itself, so its bits appear only in the default
    // entry; files ignore the flag.
    return onlyInherit ? 0 : folderBits;
}

unsigned AccessEntry::defaultBits() const {
    // For example, fileBits READ with file_inherit, plus folderBits EXECUTE without
    // directory_inherit, gives READ alone.
    return (fileInherit ? fileBits : 0) | (folderInherit ? folderBits : 0);
}

} // namespace tarvo::commands
