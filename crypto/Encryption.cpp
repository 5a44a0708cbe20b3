#include "crypto/Encryption.h"

#include <algorithm>

#include "crypto/HexText.h"
#include "crypto/SystemKey.h"

namespace tarvo::encryption {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The length of the UTF-8 sequence that starts at `text[i]`, or 0 when no
// well-formed sequence starts there (overlong forms, surrogates and values
// above U+10FFFF included).
std::size_t sequenceLength(std::span<const std::uint8_t> text, std::size_t i) {
    const std::uint8_t lead = text[i];
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - i < length || text[i + 1] < low || text[i + 1] > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (text[i + k] < 0x80 || text[i + k] > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool isValidUtf8(std::span<const std::uint8_t> text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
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

std::optional<std::vector<std::uint8_t>> dataFromHexString(std::string_view text) {
    const auto bytes = bytesOf(text);
    return HexText::decode(bytes.first(bytes.size() - bytes.size() % 2));
}

std::optional<std::string> stringByDecryptingWithBlowfish(std::span<const std::uint8_t> data) {
    if (data.size() % SystemKey::kBlockSize != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> plain(data.begin(), data.end());
    SystemKey::cryptBlocks(blowfishContext(), kBlowfishDecrypt, plain);
    const auto end = std::find(plain.begin(), plain.end(), std::uint8_t{0});
    if (end == plain.end()) {
        return std::nullopt;
    }
    const auto text = std::span(plain).first(static_cast<std::size_t>(end - plain.begin()));
    if (!isValidUtf8(text)) {
        return std::nullopt;
    }
    return std::string(text.begin(), text.end());
}

std::optional<std::string> stringByDecryptingHexStringWithBlowfish(std::string_view text) {
    const auto data = dataFromHexString(text);
    if (!data) {
        return std::nullopt;
    }
    return stringByDecryptingWithBlowfish(*data);
}

} // namespace tarvo::encryption
