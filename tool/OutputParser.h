#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tool/TextScanner.h"

namespace tarvo::tool {

// The value of one parsed entry: a text, a block of "key = value" lines
// (a dictionary), or a block of bare keys (an array of them).
struct ParsedValue {
    enum class Kind { String, Dictionary, Array };
    Kind kind = Kind::String;
    std::string text;
    std::map<std::string, ParsedValue> dictionary;
    std::vector<std::string> array;

    friend bool operator==(const ParsedValue&, const ParsedValue&) = default;
};

// One entry of launchctl's nested output: [key] or [key, value].
struct ParsedList {
    std::string key;
    std::optional<ParsedValue> value;

    std::size_t size() const { return value ? 2 : 1; }
    friend bool operator==(const ParsedList&, const ParsedList&) = default;
};

// Reads launchctl's nested "key = value" / "key => value" / "key = { ... }"
// output, one entry at a time.
class OutputParser {
public:
    // Blocks nested deeper than this end the block, so that hostile input
    // cannot exhaust the stack.
    static constexpr int kMaxDepth = 128;

    OutputParser() = default;

    // The entry at the scanner's position, or nothing at a closing brace,
    // an empty line or the end.
    std::optional<ParsedList> parsedListForScanner(TextScanner& scanner) const;

    // The first entry of UTF-8 `data`; nothing when it is not UTF-8 or holds none.
    static std::optional<ParsedList> parsedListForInput(std::span<const char> data);

    static bool isEqualsCloseBraceNewline(char32_t c);
    static bool isOpenBraceNewline(char32_t c);
    static bool isWhitespaceOrQuote(char32_t c);

private:
    std::optional<ParsedList> parse(TextScanner& scanner, int depth) const;
};

} // namespace tarvo::tool
