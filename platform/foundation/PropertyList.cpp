/*
 * Converts between bytes and libplist node trees, and between those trees and PlistValue. Parsing
 * first screens the input: its size, then the object count and depth for binary, or a NUL byte and
 * tag nesting for XML. Only then does the library build a tree, which fromNode walks recursively,
 * checking UTF-8 and depth as it turns each node into a value. Serializing goes the other way
 * through toNode, which builds one library tree; the library turns it into XML or binary bytes,
 * which are copied out before its buffer is freed.
 */
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <plist/plist.h>

#include "platform/foundation/BinaryPlistInspector.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Utf8.h"
#include "platform/foundation/XmlNestingScanner.h"

namespace tarvo {

namespace {

// Owns a library tree; plist_free on a root node releases its children too.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// The library hands out keys and iterators allocated with malloc.
struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
using MallocPtr = std::unique_ptr<char, MallocDeleter>;

// Shorthand for a Corrupt error with the given reason.
Error corrupt(std::string reason) {
    return propertyListError(PropertyListErrorCode::Corrupt, std::move(reason));
}

// Copies exactly `length` bytes, so embedded NULs reach the check; a null pointer yields an empty
// string, which passes. `what` names the part in the reason, e.g. "dictionary key is not valid
// UTF-8".
Result<std::string> utf8String(const char* text, std::size_t length, const char* what) {
    std::string value(text != nullptr ? text : "", text != nullptr ? length : 0);
    if (!Utf8::isValid(value)) {
        return corrupt(std::string(what) + " is not valid UTF-8");
    }
    return value;
}

// The library stores a date as whole seconds and microseconds since
// 2001-01-01; its binary reader splits negative times into truncated seconds
// and a positive fraction.
double secondsFromNode(std::int32_t seconds, std::int32_t micros) {
    // In double, so that a hostile INT32_MIN cannot overflow the negation.
    const double fraction = std::fabs(static_cast<double>(micros)) / 1e6;
    // For example, seconds -1 with micros 250000 give -1.25, and 3 with 500000 give 3.5.
    return seconds < 0 ? seconds - fraction : seconds + fraction;
}

// The whole seconds and microseconds the writers expect: seconds + micros / 1e6.
void nodeDateFrom(double seconds, std::int32_t& whole, std::int32_t& micros) {
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    // NaN would pass through clamp unchanged and make the cast undefined, so it is read as the
    // reference date.
    if (std::isnan(seconds)) {
        seconds = 0;
    }
    seconds = std::clamp(seconds, kMin, kMax);
    // Flooring rather than truncating keeps micros non-negative: -1.25 becomes whole -2 and micros
    // 750000.
    double floor = std::floor(seconds);
    double fraction = std::round((seconds - floor) * 1e6);
    // Rounding can reach a full second, e.g. 10.9999997 gives 1e6 micros, which carries into the
    // whole seconds.
    if (fraction >= 1e6) {
        floor += 1;
        fraction = 0;
    }
    // Keeps the cast below in range after a carry.
    if (floor > kMax) {
        floor = kMax;
        fraction = 0;
    }
    whole = static_cast<std::int32_t>(floor);
    micros = static_cast<std::int32_t>(fraction);
}

// Declared ahead because arrays and dictionaries recurse back into it.
Result<PlistValue> fromNode(void* node, std::size_t depth);

// `depth` is this container's nesting level; its items are converted at depth + 1, and the first
// failing item ends the walk with its error.
Result<PlistValue> arrayFromNode(void* node, std::size_t depth) {
    PlistValue::Array items;
    items.reserve(plist_array_get_size(node));
    plist_array_iter rawIter = nullptr;
    plist_array_new_iter(node, &rawIter);
    // Owned here, so the iterator is also freed on the early return inside the loop.
    const std::unique_ptr<void, MallocDeleter> iter(rawIter);
    // Iterating, not indexing: the library finds an item by index in linear time.
    for (;;) {
        void* item = nullptr;
        plist_array_next_item(node, rawIter, &item);
        if (item == nullptr) {
            break;
        }
        TARVO_TRY_ASSIGN(value, fromNode(item, depth + 1));
        items.push_back(std::move(value));
    }
    return PlistValue::array(std::move(items));
}

Result<PlistValue> dictionaryFromNode(void* node, std::size_t depth) {
    PlistValue::Dictionary entries;
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(node, &rawIter);
    const std::unique_ptr<void, MallocDeleter> iter(rawIter);
    for (;;) {
        char* rawKey = nullptr;
        void* item = nullptr;
        plist_dict_next_item(node, rawIter, &rawKey, &item);
        // Taken into ownership before the end test, so the key is freed on every pass, the last
        // one included.
        const MallocPtr key(rawKey);
        if (item == nullptr) {
            break;
        }
        // Keys are checked like strings, up to their first NUL.
        TARVO_TRY_ASSIGN(name, utf8String(rawKey, rawKey != nullptr ? std::strlen(rawKey) : 0,
                                          "dictionary key"));
        TARVO_TRY_ASSIGN(value, fromNode(item, depth + 1));
        // A repeated key keeps its last value.
        entries.insert_or_assign(std::move(name), std::move(value));
    }
    return PlistValue::dictionary(std::move(entries));
}

Result<PlistValue> fromNode(void* node, std::size_t depth) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        // The copy uses the length the library reports instead of stopping at a NUL.
        TARVO_TRY_ASSIGN(value, utf8String(text, static_cast<std::size_t>(length), "string"));
        return PlistValue::string(std::move(value));
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Values above INT64_MAX wrap to negatives, e.g. 2^64 - 1 becomes -1.
        return PlistValue::integer(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PlistValue::real(value);
    }
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PlistValue::boolean(value != 0);
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        return PlistValue::date({secondsFromNode(seconds, micros)});
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const auto* bytes =
            reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
        // A null pointer from the library is read as empty data.
        return PlistValue::data(bytes != nullptr ? PlistValue::Data(bytes, bytes + length)
                                                 : PlistValue::Data());
    }
    case PLIST_ARRAY:
    case PLIST_DICT:
        // This check runs here as well as in the pre-scan. With the root at depth 0, containers at
        // depths 0 to 511 are accepted, so at most 512 levels.
        if (depth >= PropertyList::kMaxNestingDepth) {
            return propertyListError(PropertyListErrorCode::TooDeep, "nested too deeply");
        }
        return plist_get_node_type(node) == PLIST_ARRAY ? arrayFromNode(node, depth)
                                                        : dictionaryFromNode(node, depth);
    case PLIST_UID:
        // UID nodes have no PlistValue type, so the whole document is refused.
        return propertyListError(PropertyListErrorCode::Unsupported, "UID value");
    default:
        return propertyListError(PropertyListErrorCode::Unsupported, "unknown value type");
    }
}

// Builds a library tree owned by the returned Node; each child's ownership passes to its container
// through release().
Node toNode(const PlistValue& value) {
    switch (value.type()) {
    case PlistValue::Type::String:
        return Node(plist_new_string(value.asString()->c_str()));
    case PlistValue::Type::Integer:
        // A negative integer goes out as its two's complement, the counterpart of the reading in
        // fromNode.
        return Node(plist_new_uint(static_cast<std::uint64_t>(*value.asInteger())));
    case PlistValue::Type::Real:
        return Node(plist_new_real(*value.asReal()));
    case PlistValue::Type::Boolean:
        return Node(plist_new_bool(*value.asBoolean() ? 1 : 0));
    case PlistValue::Type::Date: {
        std::int32_t seconds = 0;
        std::int32_t micros = 0;
        nodeDateFrom(value.asDate()->secondsSinceReferenceDate, seconds, micros);
        return Node(plist_new_date(seconds, micros));
    }
    case PlistValue::Type::Data: {
        const PlistValue::Data& bytes = *value.asData();
        return Node(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case PlistValue::Type::Array: {
        Node array(plist_new_array());
        for (const PlistValue& item : *value.asArray()) {
            plist_array_append_item(array.get(), toNode(item).release());
        }
        return array;
    }
    case PlistValue::Type::Dictionary: {
        Node dictionary(plist_new_dict());
        for (const auto& [key, item] : *value.asDictionary()) {
            plist_dict_set_item(dictionary.get(), key.c_str(), toNode(item).release());
        }
        return dictionary;
    }
    }
    // Reached only for a Type outside the enumerators, which type() does not produce for stored
    // values.
    return Node(plist_new_string(""));
}

} // namespace

// All checks run before the library parses, so refused input never reaches it.
Result<PlistValue> PropertyList::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return corrupt("empty input");
    }
    // The library takes a 32-bit length.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return propertyListError(PropertyListErrorCode::TooLarge, "input larger than 4 GiB");
    }
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // The library recurses over nesting and copies shared binary objects, so
    // the input is measured before the library sees it.
    if (plist_is_binary(text, length)) {
        TARVO_TRY(BinaryPlistInspector::inspect(bytes, kMaxNestingDepth, kMaxBinaryValueCount));
    } else {
        // XML never holds a NUL character, and the library misjudges key
        // lengths when one slips in.
        if (std::memchr(text, 0, length) != nullptr) {
            return corrupt("XML holds a NUL byte");
        }
        if (!XmlNestingScanner::withinDepth(std::string_view(text, length), kMaxNestingDepth)) {
            return propertyListError(PropertyListErrorCode::TooDeep, "XML nested too deeply");
        }
    }
    // The library's own status is not consulted; a null root is what marks failure.
    void* raw = nullptr;
    plist_from_memory(text, length, &raw);
    const Node root(raw);
    if (!root) {
        return corrupt("not a property list");
    }
    // The walk starts at depth 0, and the returned value no longer refers to the tree that root
    // frees.
    return fromNode(root.get(), 0);
}

Result<PlistValue> PropertyList::readFile(const std::filesystem::path& path, std::size_t maxBytes) {
    TARVO_TRY_ASSIGN(bytes, Files::readAll(path, maxBytes));
    return parse(bytes);
}

// The temporary tree is freed when root goes out of scope, after the bytes have been copied.
std::vector<std::uint8_t> PropertyList::serialize(const PlistValue& value, Format format) {
    const Node root = toNode(value);
    char* out = nullptr;
    std::uint32_t length = 0;
    if (format == Format::Xml) {
        plist_to_xml(root.get(), &out, &length);
    } else {
        plist_to_bin(root.get(), &out, &length);
    }
    // A null buffer from the library gives empty output rather than an error.
    std::vector<std::uint8_t> bytes(out, out + (out != nullptr ? length : 0));
    // Each buffer is released with the free function of the writer that made it.
    if (format == Format::Xml) {
        plist_to_xml_free(out);
    } else {
        plist_to_bin_free(out);
    }
    return bytes;
}

Result<void> PropertyList::writeFile(const std::filesystem::path& path, const PlistValue& value,
                                     Format format) {
    return Files::writeAtomically(path, serialize(value, format));
}

} // namespace tarvo
