#pragma once

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace tarvo {

// Reading and writing property lists, over libplist.
class PropertyList {
public:
    enum class Format { Xml, Binary };

    // Files larger than this are refused unread.
    static constexpr std::size_t kDefaultMaxFileSize = 16 * 1024 * 1024;

    // Parses `bytes` in any format the library reads (XML or binary).
    // Garbage, truncated input and unsupported node types give an error.
    static Result<PlistValue> parse(std::span<const std::uint8_t> bytes);

    // Reads and parses a whole file of at most `maxBytes` bytes.
    static Result<PlistValue> readFile(const std::filesystem::path& path,
                                       std::size_t maxBytes = kDefaultMaxFileSize);

    static std::vector<std::uint8_t> serialize(const PlistValue& value, Format format);

    // Writes the file whole: to a temporary file beside it, then renamed over it.
    static Result<void> writeFile(const std::filesystem::path& path, const PlistValue& value,
                                  Format format = Format::Xml);
};

} // namespace tarvo
