#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace tarvo::tool {

// The encodings an smb.conf may be read in, in the order they are tried.
// `None` is the remembered encoding before anything was decoded.
enum class StringEncoding { None, UTF8, MacOSRoman, ASCII, ISOLatin1 };

// Decoding and encoding of smb.conf text. Text in memory is always UTF-8.
class SmbConfEncoding {
public:
    // The encodings in the order in which reading tries them.
    static std::span<const StringEncoding> readingOrder();

    // `bytes` decoded in `encoding`, or nothing when they are not text in it.
    static std::optional<std::string> decode(std::span<const std::uint8_t> bytes,
                                             StringEncoding encoding);

    // `text` encoded in `encoding`; without `allowLoss` nothing when a
    // character has no form in it, with it such a character becomes "?".
    static std::optional<std::vector<std::uint8_t>> encode(std::string_view text,
                                                           StringEncoding encoding, bool allowLoss);

    // The bytes to write for `text` when the file was read in `remembered`:
    // that encoding when it can carry the text, else the first of UTF-8,
    // ASCII, Mac OS Roman and ISO Latin 1 that can (a file read as Mac OS
    // Roman is therefore written back as UTF-8). No bytes at all is the error
    // "can't encode smb.conf text of length %lu".
    static Result<std::vector<std::uint8_t>> bestData(std::string_view text,
                                                      StringEncoding remembered);
};

} // namespace tarvo::tool
