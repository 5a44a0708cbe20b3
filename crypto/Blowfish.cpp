/*
 * Implements the Blowfish block cipher over a context of 18 subkeys and four S-boxes of 256 words.
 * tarvo_blowfish_setkey copies the initial tables and XORs the key bytes, repeated cyclically,
 * into the subkeys. It then replaces every subkey and S-box word in turn with successive
 * encryptions of a running block that starts at zero, so each refill depends on the words written
 * before it. tarvo_blowfish_crypt_ecb loads one 8-byte block as two big-endian words and runs the
 * 16 rounds, with the subkeys reversed for decryption. Init zeroes a context; free wipes it with
 * explicit_bzero so the clearing is kept.
 */
#include "crypto/Blowfish.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string.h> // NOLINT(modernize-deprecated-headers): explicit_bzero is not in <cstring>
#include <utility>

#include "crypto/BigEndian.h"
#include "crypto/BlowfishTables.h"

namespace tarvo {
namespace {

constexpr int kRounds = 16;
constexpr std::size_t kSubkeys = 18;
constexpr std::size_t kMaxKeyBytes = 72;

// The round function: the top byte of x indexes S[0] and the lowest byte S[3]; the add, XOR, add
// steps all wrap modulo 2^32.
std::uint32_t feistel(const tarvo_blowfish_context& context, std::uint32_t x) {
    const std::uint32_t sum = context.S[0][x >> 24] + context.S[1][(x >> 16) & 0xFF];
    return (sum ^ context.S[2][(x >> 8) & 0xFF]) + context.S[3][x & 0xFF];
}

// Decryption is encryption with the subkeys taken in reverse order.
void cryptWords(const tarvo_blowfish_context& context, bool encrypt, std::uint32_t& left,
                std::uint32_t& right) {
    // For decryption subkey(i) is P[17 - i], so round 0 uses P[17] and the final whitening uses
    // P[1] and P[0].
    const auto subkey = [&](int i) { return context.P[encrypt ? i : kRounds + 1 - i]; };
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (int i = 0; i < kRounds; ++i) {
        l ^= subkey(i);
        r ^= feistel(context, l);
        std::swap(l, r);
    }
    // Undoes the swap made by the last round before the two whitening subkeys are applied.
    std::swap(l, r);
    r ^= subkey(kRounds);
    l ^= subkey(kRounds + 1);
    left = l;
    right = r;
}

} // namespace

void tarvo_blowfish_init(tarvo_blowfish_context* context) {
    if (context != nullptr) {
        std::memset(context, 0, sizeof(*context));
    }
}

void tarvo_blowfish_free(tarvo_blowfish_context* context) {
    if (context != nullptr) {
        explicit_bzero(context, sizeof(*context));
    }
}

int tarvo_blowfish_setkey(tarvo_blowfish_context* context, const std::uint8_t* key,
                          std::uint32_t keyBits) {
    // A 24-bit or a 36-bit key is refused here, before anything in the context is written.
    if (context == nullptr || key == nullptr || keyBits < 32 || keyBits % 8 != 0) {
        return kBlowfishInvalidArgument;
    }
    // Only the first 72 bytes can reach a subkey, so a longer key counts no
    // further; the cap also keeps the index within what the caller gave.
    const std::size_t keyLength = std::min<std::size_t>(keyBits / 8, kMaxKeyBytes);

    for (std::size_t box = 0; box < kBlowfishInitialS.size(); ++box) {
        std::copy(kBlowfishInitialS[box].begin(), kBlowfishInitialS[box].end(), context->S[box]);
    }
    std::size_t next = 0;
    // 18 subkeys of 4 bytes consume 72 key bytes, and next wraps at keyLength; with a 5-byte key
    // P[0] takes bytes 0..3 and P[1] takes bytes 4, 0, 1, 2.
    for (std::size_t i = 0; i < kSubkeys; ++i) {
        std::uint32_t word = 0;
        for (int j = 0; j < 4; ++j) {
            word = (word << 8) | key[next];
            next = next + 1 == keyLength ? 0 : next + 1;
        }
        context->P[i] = kBlowfishInitialP[i] ^ word;
    }

    std::uint32_t left = 0;
    std::uint32_t right = 0;
    // left and right persist across calls, so the chain begun on P continues through each S-box,
    // and every encryption reads the partly rewritten context.
    const auto refill = [&](std::uint32_t* words, std::size_t count) {
        for (std::size_t i = 0; i < count; i += 2) {
            cryptWords(*context, true, left, right);
            words[i] = left;
            words[i + 1] = right;
        }
    };
    // P must be refilled first, then S[0] to S[3]: 9 encryptions for P and 128 per box, 521 in
    // all.
    refill(context->P, kSubkeys);
    for (auto& box : context->S) {
        refill(box, std::size(box));
    }
    return 0;
}

int tarvo_blowfish_crypt_ecb(const tarvo_blowfish_context* context, int mode,
                             const std::uint8_t input[8], std::uint8_t output[8]) {
    if (context == nullptr || input == nullptr || output == nullptr ||
        (mode != kBlowfishEncrypt && mode != kBlowfishDecrypt)) {
        return kBlowfishInvalidArgument;
    }
    // Both words are read before any output byte is written, which is what lets input and output
    // share a buffer.
    std::uint32_t left = BigEndian::load(input);
    std::uint32_t right = BigEndian::load(input + 4);
    cryptWords(*context, mode == kBlowfishEncrypt, left, right);
    BigEndian::store(output, left);
    BigEndian::store(output + 4, right);
    return 0;
}

} // namespace tarvo
