/*
 * Decodes UTF-8 one code point per call. The lead byte gives the sequence length, and
 * Utf8::isValid checks the whole sequence. A bad or truncated sequence consumes a single byte and
 * yields U+FFFD, so each call advances. count walks to the end and counts the characters.
 */
#include "tool/sharing/Utf8Reader.h"

#include "platform/foundation/Utf8.h"

namespace tarvo::tool {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

} // namespace

std::optional<char32_t> Utf8Reader::next() {
    if (position_ >= text_.size()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(text_[position_]);
    const std::size_t length = sequenceLength(lead);
    if (length == 0 || position_ + length > text_.size() ||
        !Utf8::isValid(text_.substr(position_, length))) {
        ++position_;
        return kReplacement;
    }
    // The lead byte keeps its low 7-length bits. For example, C3 A9 with length 2 masks 0xC3 with
    // 0x1F to get 0x03, and (0x03<<6)|0x29 gives 0xE9.
    char32_t character = length == 1 ? lead : (lead & (0x7F >> length));
    for (std::size_t i = 1; i < length; ++i) {
        character = (character << 6) | (static_cast<unsigned char>(text_[position_ + i]) & 0x3F);
    }
    position_ += length;
    return character;
}

std::size_t Utf8Reader::count(std::string_view text) {
    Utf8Reader reader(text);
    std::size_t characters = 0;
    while (reader.next()) {
        ++characters;
    }
    return characters;
}

} // namespace tarvo::tool
