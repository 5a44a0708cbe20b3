#pragma once

#include <cstddef>
#include <string_view>

namespace tarvo {

// Bounds the nesting depth of an XML property list before the library
// parses it: the library builds and frees its tree recursively, so a deeply
// nested document would overflow the stack.
//
// The bound never falls below the nesting the library itself would see,
// whatever it takes for comments, CDATA sections, declarations and quoted
// attribute values: every <array> and <dict> start tag counts wherever it
// appears, and an end tag counts only outside any stretch that some reading
// could take for something other than markup. Odd documents may therefore be
// judged deeper than they are; plain ones are measured exactly. An empty
// <array/> or <dict/> counts as a level of its own. (The library places
// top-level values after the first one inside the first: at most one level
// more than measured, which the conversion of its tree refuses in turn.)
class XmlNestingScanner {
public:
    // True when no <array> or <dict> in `text` lies deeper than `maxDepth`.
    static bool withinDepth(std::string_view text, std::size_t maxDepth);
};

} // namespace tarvo
