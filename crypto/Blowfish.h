#pragma once

#include <cstdint>

namespace tarvo {

// The cipher's state: 18 subkeys, then four S-boxes of 256 words.
struct tarvo_blowfish_context {
    std::uint32_t P[18];
    std::uint32_t S[4][256];
};

inline constexpr int kBlowfishDecrypt = 0;
inline constexpr int kBlowfishEncrypt = 1;
// The result for a key length or an argument that the cipher refuses (EINVAL).
inline constexpr int kBlowfishInvalidArgument = -22;

// Clears the whole context to zero.
void tarvo_blowfish_init(tarvo_blowfish_context* context);

// Overwrites the whole context with zeros in a way the optimiser keeps;
// does nothing for null.
void tarvo_blowfish_free(tarvo_blowfish_context* context);

// Runs the key schedule with `keyBits` bits of `key` (at most 72 bytes of it
// are used; shorter keys repeat). Returns 0, or kBlowfishInvalidArgument when
// the length is below 32 bits or not a whole number of bytes, in which case
// the context is left as it was.
int tarvo_blowfish_setkey(tarvo_blowfish_context* context, const std::uint8_t* key,
                          std::uint32_t keyBits);

// Encrypts (mode 1) or decrypts (mode 0) one 8-byte block, read and written
// as two big-endian words; `input` and `output` may be the same place.
// Returns 0, or kBlowfishInvalidArgument for another mode or a null pointer.
int tarvo_blowfish_crypt_ecb(const tarvo_blowfish_context* context, int mode,
                             const std::uint8_t input[8], std::uint8_t output[8]);

} // namespace tarvo
