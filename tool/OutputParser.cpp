/*
 * Parses launchctl-style nested text recursively. Each call reads one key, and after an "=" it
 * reads either a text value on the rest of the line or, when that is blank, a block of nested
 * entries. Recursive calls fill the block until one returns nothing. A block holding any "key =
 * value" entry becomes a dictionary; otherwise its bare keys become an array.
 */
#include "tool/OutputParser.h"

#include "platform/foundation/Utf8.h"

namespace tarvo::tool {

namespace {

// Strips quotes, whitespace and newlines from the two ends only, then re-encodes the remaining
// code points as UTF-8, so inner quotes stay: "a"b" trims to a"b.
std::string trimmed(const std::u32string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && OutputParser::isWhitespaceOrQuote(text[begin])) {
        ++begin;
    }
    while (end > begin && OutputParser::isWhitespaceOrQuote(text[end - 1])) {
        --end;
    }
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        Utf8::append(out, text[i]);
    }
    return out;
}

} // namespace

bool OutputParser::isEqualsCloseBraceNewline(char32_t c) {
    return c == U'=' || c == U'>' || c == U'}' || c == U']' || TextScanner::isNewline(c);
}

bool OutputParser::isOpenBraceNewline(char32_t c) {
    return c == U'{' || c == U'[' || TextScanner::isNewline(c);
}

bool OutputParser::isWhitespaceOrQuote(char32_t c) {
    return c == U'"' || TextScanner::isWhitespace(c) || TextScanner::isNewline(c);
}

std::optional<ParsedList> OutputParser::parsedListForScanner(TextScanner& scanner) const {
    return parse(scanner, 0);
}

std::optional<ParsedList> OutputParser::parse(TextScanner& scanner, int depth) const {
    std::u32string key = scanner.scanUpTo(isEqualsCloseBraceNewline);
    std::u32string delimiter = scanner.scanRun(isEqualsCloseBraceNewline);
    ParsedList list{trimmed(key), std::nullopt};
    // An empty key ends the enclosing block, because the loop below stops when a call returns
    // nothing. A blank line or a line holding only "}" or "]" gives an empty key.
    if (list.key.empty()) {
        return std::nullopt;
    }
    if (scanner.isAtEnd() || delimiter.empty() || delimiter.front() != U'=') {
        return list;
    }
    std::u32string rawValue = scanner.scanUpTo(isOpenBraceNewline);
    scanner.scanRun(isOpenBraceNewline);
    std::string value = trimmed(rawValue);
    if (!value.empty()) {
        list.value = ParsedValue{ParsedValue::Kind::String, value, {}, {}};
        return list;
    }

    ParsedValue dictionary{ParsedValue::Kind::Dictionary, {}, {}, {}};
    ParsedValue array{ParsedValue::Kind::Array, {}, {}, {}};
    bool sawPair = false;
    bool sawKey = false;
    // Recursion stops at kMaxDepth; a block at that depth is left unread and its entry keeps no
    // value.
    while (depth < kMaxDepth) {
        auto nested = parse(scanner, depth + 1);
        if (!nested) {
            break;
        }
        if (nested->value) {
            dictionary.dictionary[nested->key] = std::move(*nested->value);
            sawPair = true;
        } else {
            array.array.push_back(std::move(nested->key));
            sawKey = true;
        }
    }
    // Any pair makes the block a dictionary, and the bare keys seen in it are dropped. An empty
    // block leaves the value unset, so its entry reads as a bare key.
    if (sawPair) {
        list.value = std::move(dictionary);
    } else if (sawKey) {
        list.value = std::move(array);
    }
    return list;
}

std::optional<ParsedList> OutputParser::parsedListForInput(std::span<const char> data) {
    auto scanner = TextScanner::create(std::string_view(data.data(), data.size()));
    if (!scanner) {
        return std::nullopt;
    }
    return OutputParser().parsedListForScanner(*scanner);
}

} // namespace tarvo::tool
