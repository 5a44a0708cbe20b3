#pragma once

#include <filesystem>

#include "platform/foundation/Result.h"

namespace tarvo::tool {

// Replaces the item at a destination by another item, which moves there: at
// every moment the destination holds either its old item or the new one
// whole, and when the replacement fails the old item is still there. On one
// file system the two are swapped in one step (renameat2 with
// RENAME_EXCHANGE) and the old one is then removed; across file systems the
// new item is first copied whole beside the destination.
class SafeReplace {
public:
    static Result<void> replace(const std::filesystem::path& destination,
                                const std::filesystem::path& source);
};

} // namespace tarvo::tool
