#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/foundation/Result.h"

namespace tarvo::commands {

// One access-control entry as the chmod "+a" form writes it:
// "user:NAME allow RIGHT,RIGHT,..." (or "group:NAME ..."), mapped onto POSIX
// ACL permission bits. Folders take "list" as read and "search" as execute;
// files take "read" and "execute". The inherit flags become a default entry
// on folders, so that items created inside later carry the entry too.
struct AccessEntry {
    enum class Tag { User, Group };
    Tag tag = Tag::User;
    unsigned id = 0; // uid or gid
    unsigned fileBits = 0;
    unsigned folderBits = 0;
    bool fileInherit = false;
    bool folderInherit = false;
    bool onlyInherit = false;

    // Names are looked up in the user database under the system root; a
    // decimal number is taken as the id itself. "deny" entries have no POSIX
    // counterpart and are refused.
    static Result<AccessEntry> parse(std::string_view text);

    // The bits of the access entry on an item of this kind (0: none).
    unsigned accessBits(bool isFolder) const;
    // The bits of the default entry on a folder (0: none).
    unsigned defaultBits() const;
};

} // namespace tarvo::commands
