#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/foundation/Result.h"

namespace tarvo {

// Checks the object graph of a binary property list before the library
// parses it. The library follows object references recursively and copies
// an object each time it is referenced, so a deep chain would overflow the
// stack and a few kilobytes of shared references would expand into
// gigabytes. The inspector walks the graph without recursion and refuses
// cycles, references out of range, nesting deeper than `maxDepth` and trees
// that would expand to more than `maxValues` values.
class BinaryPlistInspector {
public:
    static Result<void> inspect(std::span<const std::uint8_t> bytes, std::size_t maxDepth,
                                std::size_t maxValues);
};

} // namespace tarvo
