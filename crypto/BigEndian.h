#pragma once

#include <cstdint>

namespace tarvo {

// 32-bit words in the byte order the block ciphers and hashes here use:
// the most significant byte first.
struct BigEndian {
    static std::uint32_t load(const std::uint8_t* bytes) {
        return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
               (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    }

    static void store(std::uint8_t* bytes, std::uint32_t word) {
        bytes[0] = static_cast<std::uint8_t>(word >> 24);
        bytes[1] = static_cast<std::uint8_t>(word >> 16);
        bytes[2] = static_cast<std::uint8_t>(word >> 8);
        bytes[3] = static_cast<std::uint8_t>(word);
    }
};

} // namespace tarvo
