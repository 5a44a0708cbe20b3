#pragma once

#include <filesystem>

#include "platform/foundation/Result.h"

namespace tarvo::tool {

// Copies an item as a file manager does: folders with everything in them,
// symbolic links as links, files with their mode, times and extended
// attributes. The destination must not exist. A copy that fails part way
// leaves nothing at the destination. Sockets, pipes and devices are refused.
class ItemCopier {
public:
    // `keepOwners` also gives each copied item the owner of its original
    // (used when a move crosses file systems).
    static Result<void> copy(const std::filesystem::path& source,
                             const std::filesystem::path& destination, bool keepOwners = false);
};

} // namespace tarvo::tool
