/*
 * Converts smb.conf bytes to the UTF-8 text held in memory and back again, trying a fixed list of
 * encodings in each direction. Reading takes the first encoding in kReadingOrder whose decode
 * succeeds. Writing, through bestData, prefers the encoding the file was read in and otherwise
 * walks kWritingOrder. It tries every encoding without loss before any that substitutes "?". When
 * writing, empty output counts as a failure, so empty text always ends in bestData's error.
 */
#include "tool/sharing/SmbConfEncoding.h"

#include <array>

#include "platform/foundation/Utf8.h"
#include "tool/sharing/MacRoman.h"
#include "tool/sharing/SharingErrors.h"
#include "tool/sharing/Utf8Reader.h"

namespace tarvo::tool {

namespace {

// Mac OS Roman comes before ASCII and ISO Latin 1 here, so bytes that are not valid UTF-8 are
// offered to it first.
constexpr std::array<StringEncoding, 4> kReadingOrder = {
    StringEncoding::UTF8, StringEncoding::MacOSRoman, StringEncoding::ASCII,
    StringEncoding::ISOLatin1};

// UTF-8 is tried first when writing, and Mac OS Roman is tried only after ASCII has failed to
// carry the text.
constexpr std::array<StringEncoding, 4> kWritingOrder = {
    StringEncoding::UTF8, StringEncoding::ASCII, StringEncoding::MacOSRoman,
    StringEncoding::ISOLatin1};

// One byte per character up to `limit`; above it, "?" or nothing.
std::optional<std::vector<std::uint8_t>> encodeSingleByte(std::string_view text, char32_t limit,
                                                          bool allowLoss) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size());
    Utf8Reader reader(text);
    // Works on decoded characters, not bytes. "é" (U+00E9) is above the ASCII limit 0x7F, so it
    // fails or becomes "?". It is within the ISO Latin 1 limit 0xFF, so there it is written as the
    // single byte 0xE9.
    while (auto character = reader.next()) {
        if (*character <= limit) {
            bytes.push_back(static_cast<std::uint8_t>(*character));
        } else if (allowLoss) {
            bytes.push_back('?');
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> nonEmpty(std::optional<std::vector<std::uint8_t>> bytes) {
    // Zero bytes are treated like an encoding failure. bestData then moves on to the next
    // candidate, and for empty text it ends in its error.
    if (bytes && bytes->empty()) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::span<const StringEncoding> SmbConfEncoding::readingOrder() {
    return kReadingOrder;
}

std::optional<std::string> SmbConfEncoding::decode(std::span<const std::uint8_t> bytes,
                                                   StringEncoding encoding) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (encoding) {
    case StringEncoding::UTF8:
        // Invalid UTF-8 is refused here rather than copied, which is what lets the reading loop
        // fall through to the next encoding.
        if (!Utf8::isValid(raw)) {
            return std::nullopt;
        }
        return std::string(raw);
    case StringEncoding::MacOSRoman:
        return MacRoman::decode(bytes);
    case StringEncoding::ASCII:
        for (std::uint8_t byte : bytes) {
            if (byte >= 0x80) {
                return std::nullopt;
            }
        }
        return std::string(raw);
    case StringEncoding::ISOLatin1: {
        std::string text;
        // Each byte becomes the code point of the same value, so this case accepts any input and
        // ends the reading loop whenever it is reached.
        for (std::uint8_t byte : bytes) {
            Utf8::append(text, byte);
        }
        return text;
    }
    case StringEncoding::None:
        break;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>>
SmbConfEncoding::encode(std::string_view text, StringEncoding encoding, bool allowLoss) {
    switch (encoding) {
    case StringEncoding::UTF8: {
        // With allowLoss, invalid input is not refused. It is rebuilt character by character from
        // what Utf8Reader yields, so the output depends on what that reader makes of the bad
        // bytes.
        if (!Utf8::isValid(text) && !allowLoss) {
            return std::nullopt;
        }
        std::string clean;
        Utf8Reader reader(text);
        while (auto character = reader.next()) {
            Utf8::append(clean, *character);
        }
        return std::vector<std::uint8_t>(clean.begin(), clean.end());
    }
    case StringEncoding::MacOSRoman:
        return MacRoman::encode(text, allowLoss);
    case StringEncoding::ASCII:
        return encodeSingleByte(text, 0x7F, allowLoss);
    case StringEncoding::ISOLatin1:
        return encodeSingleByte(text, 0xFF, allowLoss);
    case StringEncoding::None:
        break;
    }
    return std::nullopt;
}

Result<std::vector<std::uint8_t>> SmbConfEncoding::bestData(std::string_view text,
                                                            StringEncoding remembered) {
    // A remembered Mac OS Roman goes straight to the writing order below. So does None, for which
    // encode always gives nothing.
    if (remembered != StringEncoding::MacOSRoman) {
        for (bool allowLoss : {false, true}) {
            if (auto bytes = nonEmpty(encode(text, remembered, allowLoss))) {
                return std::move(*bytes);
            }
        }
    }
    // The loss flag is the outer loop, so "?" substitution is used only once no encoding in the
    // list carries the text exactly.
    for (bool allowLoss : {false, true}) {
        for (StringEncoding encoding : kWritingOrder) {
            if (auto bytes = nonEmpty(encode(text, encoding, allowLoss))) {
                return std::move(*bytes);
            }
        }
    }
    // The length in the message is counted in characters, not bytes.
    return SharingErrors::internalInconsistency("can't encode smb.conf text of length " +
                                                std::to_string(Utf8Reader::count(text)));
}

} // namespace tarvo::tool
