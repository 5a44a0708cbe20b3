#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <sys/types.h>
#include <vector>

#include "platform/foundation/Result.h"

namespace tarvo {

// Whole-file helpers. Failures come back as POSIX-domain errors whose
// failure reason names the path.
class Files {
public:
    // Reads a whole file; one larger than `maxBytes` is refused with EFBIG.
    static Result<std::vector<std::uint8_t>> readAll(const std::filesystem::path& path,
                                                     std::size_t maxBytes);

    // Writes `bytes` to a temporary file in the same folder, syncs it and
    // renames it over `path`, so that readers see the old or the new file
    // whole. The new file gets `mode`.
    static Result<void> writeAtomically(const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes, mode_t mode = 0644);

    // Replaces the contents of an existing file in place (truncate, write),
    // so that its owner, group and mode stay as they are; creates it with
    // `mode` when it does not exist.
    static Result<void> writeInPlace(const std::filesystem::path& path,
                                     std::span<const std::uint8_t> bytes, mode_t mode = 0644);
};

} // namespace tarvo
