/*
 * Writes and reads the tool's encrypted text. One process-wide context, keyed on first use, serves
 * every call. Text is padded with zero bytes to whole 8-byte blocks, encrypted, and optionally
 * written as hexadecimal. Reading reverses these steps and accepts only whole blocks whose text
 * ends at a zero byte and is valid UTF-8.
 */
#include "crypto/Encryption.h"

#include <algorithm>

#include "crypto/HexText.h"
#include "crypto/SystemKey.h"
#include "platform/foundation/Utf8.h"

namespace tarvo::encryption {
namespace {

// A view over the same bytes with no copy; it is valid only while text is.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

const tarvo_blowfish_context& blowfishContext() {
    // A function-local static is keyed exactly once, even under concurrent
    // first calls.
    static const tarvo_blowfish_context context = [] {
        tarvo_blowfish_context keyed;
        SystemKey::keyContext(keyed);
        return keyed;
    }();
    return context;
}

// The padding is always 1 to 8 bytes: 5 bytes grow to 8, 8 bytes grow to 16, and empty text
// becomes 8 zeros.
std::vector<std::uint8_t> paddedToQuad(std::string_view text) {
    const auto bytes = bytesOf(text);
    std::vector<std::uint8_t> padded(bytes.begin(), bytes.end());
    padded.resize(bytes.size() + SystemKey::kBlockSize - bytes.size() % SystemKey::kBlockSize, 0);
    return padded;
}

std::vector<std::uint8_t> dataByEncryptingWithBlowfish(std::string_view text) {
    auto data = paddedToQuad(text);
    SystemKey::cryptBlocks(blowfishContext(), kBlowfishEncrypt, data);
    return data;
}

std::string hexStringByEncryptingWithBlowfish(std::string_view text) {
    return hexString(dataByEncryptingWithBlowfish(text));
}

std::string hexString(std::span<const std::uint8_t> data) {
    return HexText::encode(data);
}

// An odd trailing character is dropped: "abc" decodes only "ab", and empty text gives an empty
// vector.
std::optional<std::vector<std::uint8_t>> dataFromHexString(std::string_view text) {
    const auto bytes = bytesOf(text);
    return HexText::decode(bytes.first(bytes.size() - bytes.size() % 2));
}

std::optional<std::string> stringByDecryptingWithBlowfish(std::span<const std::uint8_t> data) {
    // The encrypt side only produces whole blocks, so any other length cannot be its output.
    if (data.size() % SystemKey::kBlockSize != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> plain(data.begin(), data.end());
    SystemKey::cryptBlocks(blowfishContext(), kBlowfishDecrypt, plain);
    const auto end = std::find(plain.begin(), plain.end(), std::uint8_t{0});
    if (end == plain.end()) {
        return std::nullopt;
    }
    std::string text(plain.begin(), end);
    // Validity is checked after the cut, so the padding zeros play no part in it.
    if (!Utf8::isValid(text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> stringByDecryptingHexStringWithBlowfish(std::string_view text) {
    const auto data = dataFromHexString(text);
    if (!data) {
        return std::nullopt;
    }
    return stringByDecryptingWithBlowfish(*data);
}

} // namespace tarvo::encryption
