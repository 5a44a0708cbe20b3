#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/PropertyListError.h"
#include "platform/foundation/Result.h"

namespace tarvo {

// Reading and writing property lists, over libplist.
class PropertyList {
public:
    enum class Format { Xml, Binary };

    // Files larger than this are refused unread.
    static constexpr std::size_t kDefaultMaxFileSize = 16 * 1024 * 1024;

    // Arrays and dictionaries nested deeper than this are refused.
    static constexpr std::size_t kMaxNestingDepth = 512;

    // A binary property list that references one object from several places
    // expands into copies; one that would expand to more values is refused.
    static constexpr std::size_t kMaxBinaryValueCount = 1024 * 1024;

    // Parses `bytes` in any format the library reads (XML or binary).
    // Garbage, truncated input, unsupported node types, text that is not
    // UTF-8 and nesting deeper than kMaxNestingDepth give an error of
    // kPropertyListErrorDomain. Integers above INT64_MAX come back as their
    // 64-bit two's complement, as the library does not tell them apart.
    static Result<PlistValue> parse(std::span<const std::uint8_t> bytes);

    // Reads and parses a whole file of at most `maxBytes` bytes.
    static Result<PlistValue> readFile(const std::filesystem::path& path,
                                       std::size_t maxBytes = kDefaultMaxFileSize);

    // The library's limits apply: strings and keys end at their first NUL
    // byte, dates are kept to the microsecond (XML: to the second) and within
    // the 32-bit seconds range around 2001, and XML reals are printed with
    // 17 significant digits.
    static std::vector<std::uint8_t> serialize(const PlistValue& value, Format format);

    // Writes the file whole: to a temporary file beside it, then renamed over it.
    static Result<void> writeFile(const std::filesystem::path& path, const PlistValue& value,
                                  Format format = Format::Xml);
};

} // namespace tarvo
