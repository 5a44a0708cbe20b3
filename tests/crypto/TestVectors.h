#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/Blowfish.h"

namespace tarvo::test {

// Test vectors are written in hexadecimal; this reads them without going
// through the decoders under test.
inline std::vector<std::uint8_t> hexBytes(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

inline std::vector<std::uint8_t> textBytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A text and the bytes a hex decoder should make of it (nullopt: refused).
struct HexCase {
    const char* label;
    std::string text;
    std::optional<std::vector<std::uint8_t>> bytes;
};

// A context keyed with all of `key`.
inline tarvo_blowfish_context keyedWith(const std::vector<std::uint8_t>& key) {
    tarvo_blowfish_context context;
    tarvo_blowfish_init(&context);
    EXPECT_EQ(
        tarvo_blowfish_setkey(&context, key.data(), static_cast<std::uint32_t>(key.size() * 8)), 0);
    return context;
}

} // namespace tarvo::test
