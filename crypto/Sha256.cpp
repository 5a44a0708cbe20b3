#include "crypto/Sha256.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <mbedtls/platform_util.h>

#include "crypto/BigEndian.h"

namespace tarvo {

namespace {

constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Aligned so that the SHA instructions' code can load four at a time.
alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// One round. The caller rotates the names of the eight working variables
// instead of moving their values: only d and h change here (to the new e and
// the new a).
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                  std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                  std::uint32_t wk) {
    const std::uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choice = g ^ (e & (f ^ g));
    const std::uint32_t t1 = h + sum1 + choice + wk;
    const std::uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) | (c & (a | b));
    d += t1;
    h = t1 + sum0 + majority;
}

void compressPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
    std::array<std::uint32_t, 64> w;
    for (; count > 0; --count, blocks += Sha256::kBlockSize) {
        for (std::size_t i = 0; i < 16; ++i) {
            w[i] = BigEndian::load(blocks + 4 * i);
        }
        for (std::size_t i = 16; i < 64; ++i) {
            const std::uint32_t s0 =
                std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 =
                std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (std::size_t i = 0; i < 64; i += 8) {
            round(a, b, c, d, e, f, g, h, kRoundConstants[i] + w[i]);
            round(h, a, b, c, d, e, f, g, kRoundConstants[i + 1] + w[i + 1]);
            round(g, h, a, b, c, d, e, f, kRoundConstants[i + 2] + w[i + 2]);
            round(f, g, h, a, b, c, d, e, kRoundConstants[i + 3] + w[i + 3]);
            round(e, f, g, h, a, b, c, d, kRoundConstants[i + 4] + w[i + 4]);
            round(d, e, f, g, h, a, b, c, kRoundConstants[i + 5] + w[i + 5]);
            round(c, d, e, f, g, h, a, b, kRoundConstants[i + 6] + w[i + 6]);
            round(b, c, d, e, f, g, h, a, kRoundConstants[i + 7] + w[i + 7]);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    // The schedule holds words of the message, which may be key material.
    mbedtls_platform_zeroize(w.data(), sizeof(w));
}

#if defined(__x86_64__)

// The SHA instructions keep the state as two vectors, ABEF and CDGH (A in the
// highest lane). sha256rnds2 runs two rounds: given CDGH, ABEF and the two
// words W+K in its lowest lanes, it answers the new ABEF, and the old ABEF
// is then the new CDGH.
__attribute__((target("sha,sse4.1,ssse3"))) void
compressWithShaInstructions(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
    // Reverses the bytes of each 32-bit lane: the message words are big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    // From a b c d / e f g h in memory to ABEF / CDGH.
    const __m128i badc =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i*>(state)), 0xB1);
    const __m128i hgfe =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);

    for (; count > 0; --count, blocks += Sha256::kBlockSize) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        // w[i % 4] holds the message words 4i .. 4i+3, lowest lane first.
        __m128i w[4];
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            __m128i wk = _mm_add_epi32(w[i % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                     kRoundConstants + 4 * i)));
            // The first pair of rounds leaves the new ABEF in cdgh and the new
            // CDGH in abef; the second pair puts each back under its name.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            wk = _mm_shuffle_epi32(wk, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
            if (i < 12) {
                // Words t .. t+3 for t = 4i + 16: W[t-16] + s0(W[t-15]) from
                // msg1, plus W[t-7], then s1(W[t-2]) added by msg2.
                const __m128i partial =
                    _mm_add_epi32(_mm_sha256msg1_epu32(w[i % 4], w[(i + 1) % 4]),
                                  _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4));
                w[i % 4] = _mm_sha256msg2_epu32(partial, w[(i + 3) % 4]);
            }
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // Back from ABEF / CDGH to a b c d / e f g h.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool cpuHasShaInstructions() {
    // The SHA flag is read with cpuid: not every compiler's
    // __builtin_cpu_supports knows it.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ebx & bit_SHA) != 0 && __builtin_cpu_supports("sse4.1") &&
           __builtin_cpu_supports("ssse3");
}

#else

bool cpuHasShaInstructions() {
    return false;
}

#endif

bool shaInstructionsUsable() {
    static const bool usable = cpuHasShaInstructions();
    return usable;
}

} // namespace

Sha256::Sha256(Compression compression) : state_(kInitialState), compress_(compressPortable) {
#if defined(__x86_64__)
    if (compression == Compression::Fastest && shaInstructionsUsable()) {
        compress_ = compressWithShaInstructions;
    }
#else
    (void)compression;
#endif
}

Sha256::~Sha256() {
    mbedtls_platform_zeroize(state_.data(), sizeof(state_));
    mbedtls_platform_zeroize(buffer_.data(), buffer_.size());
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    if (size == 0) {
        return;
    }
    const std::size_t buffered = length_ % kBlockSize;
    length_ += size;
    if (buffered > 0) {
        const std::size_t taken = std::min(size, kBlockSize - buffered);
        std::memcpy(buffer_.data() + buffered, data, taken);
        data += taken;
        size -= taken;
        if (buffered + taken < kBlockSize) {
            return;
        }
        compress_(state_.data(), buffer_.data(), 1);
    }
    const std::size_t blocks = size / kBlockSize;
    if (blocks > 0) {
        compress_(state_.data(), data, blocks);
        data += blocks * kBlockSize;
        size -= blocks * kBlockSize;
    }
    if (size > 0) {
        std::memcpy(buffer_.data(), data, size);
    }
}

void Sha256::update(std::string_view text) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Sha256::Digest Sha256::finish() const {
    // The buffered bytes, a one bit, zeros and the message's length in bits
    // (big-endian) fill one block, or two when fewer than 9 bytes are free.
    std::array<std::uint8_t, 2 * kBlockSize> tail{};
    const std::size_t buffered = length_ % kBlockSize;
    std::memcpy(tail.data(), buffer_.data(), buffered);
    tail[buffered] = 0x80;
    const std::size_t blocks = buffered < kBlockSize - 8 ? 1 : 2;
    const std::uint64_t bits = length_ * 8;
    BigEndian::store(tail.data() + blocks * kBlockSize - 8, static_cast<std::uint32_t>(bits >> 32));
    BigEndian::store(tail.data() + blocks * kBlockSize - 4, static_cast<std::uint32_t>(bits));
    std::array<std::uint32_t, 8> state = state_;
    compress_(state.data(), tail.data(), blocks);

    Digest digest;
    for (std::size_t i = 0; i < state.size(); ++i) {
        BigEndian::store(digest.data() + 4 * i, state[i]);
    }
    mbedtls_platform_zeroize(tail.data(), tail.size());
    mbedtls_platform_zeroize(state.data(), sizeof(state));
    return digest;
}

Sha256::Digest Sha256::hash(std::span<const std::uint8_t> bytes, Compression compression) {
    Sha256 sha(compression);
    sha.update(bytes);
    return sha.finish();
}

bool Sha256::fastestUsesShaInstructions() {
    return shaInstructionsUsable();
}

} // namespace tarvo
