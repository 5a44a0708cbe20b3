#pragma once

#include <filesystem>

#include "platform/commands/AccessEntry.h"
#include "platform/foundation/Result.h"

namespace tarvo::commands {

// Adds or removes one access entry on one item through POSIX ACLs: the
// access ACL of the item and, for folders and inherit flags, its default
// ACL. Adding merges the bits into an existing entry for the same user;
// removing takes away exactly those bits and drops an entry left empty.
// Symbolic links carry no ACL and are left alone.
class AclEditor {
public:
    static Result<void> add(const std::filesystem::path& path, const AccessEntry& entry);
    static Result<void> remove(const std::filesystem::path& path, const AccessEntry& entry);
};

} // namespace tarvo::commands
