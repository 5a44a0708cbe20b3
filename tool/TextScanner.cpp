/*
 * Holds UTF-8 text decoded to code points, plus a read position that scans move forward. Each scan
 * first skips spaces and tabs (not newlines), then takes a run of characters chosen by a
 * predicate.
 */
#include "tool/TextScanner.h"

#include "platform/foundation/Utf8.h"

namespace tarvo::tool {

std::optional<TextScanner> TextScanner::create(std::string_view utf8) {
    if (!Utf8::isValid(utf8)) {
        return std::nullopt;
    }
    std::u32string text;
    for (std::size_t i = 0; i < utf8.size();) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        // The input is validated first, so the lead byte alone gives the length: below 0x80 is one
        // byte, below 0xE0 two, below 0xF0 three, otherwise four.
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t c = length == 1   ? byte
                     : length == 2 ? byte & 0x1F
                     : length == 3 ? byte & 0x0F
                                   : byte & 0x07;
        for (std::size_t k = 1; k < length; ++k) {
            // E.g. 0xC3 0xA9 starts as 0x03, then (0x03<<6)|0x29 gives 0xE9.
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        text.push_back(c);
        i += length;
    }
    return TextScanner(std::move(text));
}

bool TextScanner::isWhitespace(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool TextScanner::isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

void TextScanner::skip() {
    while (at_ < text_.size() && isWhitespace(text_[at_])) {
        ++at_;
    }
}

// Only trailing whitespace counts as the end; a remaining newline does not.
bool TextScanner::isAtEnd() const {
    for (std::size_t i = at_; i < text_.size(); ++i) {
        if (!isWhitespace(text_[i])) {
            return false;
        }
    }
    return true;
}

std::u32string TextScanner::scanUpTo(CharacterSet stop) {
    skip();
    std::size_t start = at_;
    // The stop character is not consumed, and an empty string comes back when it is next.
    while (at_ < text_.size() && !stop(text_[at_])) {
        ++at_;
    }
    return text_.substr(start, at_ - start);
}

std::u32string TextScanner::scanRun(CharacterSet set) {
    skip();
    std::size_t start = at_;
    while (at_ < text_.size() && set(text_[at_])) {
        ++at_;
    }
    return text_.substr(start, at_ - start);
}

} // namespace tarvo::tool
