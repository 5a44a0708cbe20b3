#pragma once

#include <filesystem>
#include <sys/types.h>

namespace tarvo::tool {

// Hands a copied or replaced item, and everything below it, to the user who
// asked for it: owner and group become theirs and the quarantine attribute
// is removed. Symbolic links are changed themselves and never followed, so
// that nothing outside the item is touched. Errors are ignored, as a partly
// handed-over copy is still the copy.
class ItemHandover {
public:
    // The quarantine attribute in the user namespace of Linux file systems.
    static constexpr const char* kQuarantineAttribute = "user.com.apple.quarantine";

    static void giveTo(const std::filesystem::path& root, uid_t uid, gid_t gid);

    // Removes the quarantine attribute; true when the removal call succeeded.
    static bool removeQuarantine(const std::filesystem::path& path);
};

} // namespace tarvo::tool
