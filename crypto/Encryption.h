#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/Blowfish.h"

// The tool's side of the stored credentials: it writes them (encrypted,
// padded text in hexadecimal form) and reads its own cache back.
namespace tarvo::encryption {

// The process-wide context, keyed with the system key on first use.
// Safe to call from several threads.
const tarvo_blowfish_context& blowfishContext();

// The bytes of `text` followed by 1 to 8 zero bytes, so that the length is a
// multiple of 8 and at least one zero byte ends the text.
std::vector<std::uint8_t> paddedToQuad(std::string_view text);

// The padded bytes of `text`, encrypted block by block.
std::vector<std::uint8_t> dataByEncryptingWithBlowfish(std::string_view text);

// The hexadecimal text of dataByEncryptingWithBlowfish(text).
std::string hexStringByEncryptingWithBlowfish(std::string_view text);

// Two lower-case hexadecimal digits per byte, first byte first.
std::string hexString(std::span<const std::uint8_t> data);

// One byte per pair of characters of `text`; a trailing odd character is
// ignored. Nullopt when a pair is not hexadecimal.
std::optional<std::vector<std::uint8_t>> dataFromHexString(std::string_view text);

// Decrypts `data` and returns the text before the first zero byte. Nullopt
// when the length is not a multiple of 8, when no zero byte ends the text, or
// when the text is not valid UTF-8.
std::optional<std::string> stringByDecryptingWithBlowfish(std::span<const std::uint8_t> data);

// dataFromHexString followed by stringByDecryptingWithBlowfish.
std::optional<std::string> stringByDecryptingHexStringWithBlowfish(std::string_view text);

} // namespace tarvo::encryption
