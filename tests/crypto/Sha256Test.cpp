/*
 * Tests Sha256 in both compression modes against fixed standard digests and against mbedtls as an
 * independent reference. Messages are hashed whole, in pieces split at block and padding
 * boundaries, and byte by byte. Further checks pin down that a copied hash state runs on
 * separately and that finish leaves the object able to continue, which the HMAC code relies on.
 * The last test compares the run-time choice of SHA instructions with the CPU flags the kernel
 * reports.
 */
#include "crypto/Sha256.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mbedtls/sha256.h>

#include "tests/crypto/TestVectors.h"

namespace tarvo {
namespace {

using Compression = Sha256::Compression;

constexpr Compression kCompressions[] = {Compression::Fastest, Compression::Portable};

const char* nameOf(Compression compression) {
    return compression == Compression::Fastest ? "fastest" : "portable";
}

Sha256::Digest referenceHash(std::span<const std::uint8_t> bytes) {
    Sha256::Digest digest{};
    // The final argument 0 selects SHA-256 rather than SHA-224. A non-zero return records a
    // failure.
    EXPECT_EQ(mbedtls_sha256_ret(bytes.data(), bytes.size(), digest.data(), 0), 0);
    return digest;
}

std::vector<std::uint8_t> patternBytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The i >> 8 term keeps the bytes from repeating every 256 positions, as i * 131 + 7 alone
        // would once truncated to a byte. For example, i = 0 gives 7 and i = 256 gives 8.
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7 + (i >> 8));
    }
    return bytes;
}

Sha256::Digest digestOf(std::string_view hex) {
    const auto bytes = test::hexBytes(hex);
    Sha256::Digest digest{};
    // The hex is expected to decode to 32 bytes; a shorter result leaves the remaining digest
    // bytes zero.
    std::copy(bytes.begin(), bytes.end(), digest.begin());
    return digest;
}

// FIPS 180-2 appendix B and the NIST example messages.
TEST(Sha256, HashesTheStandardMessages) {
    struct Case {
        const char* label;
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a million a", std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Compression compression : kCompressions) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(compression)) + ", " + c.label);
            const auto message = test::textBytes(c.message);
            EXPECT_EQ(Sha256::hash(message, compression), digestOf(c.digest));
            // The same message in pieces of 997 bytes.
            Sha256 sha(compression);
            // The million-byte message arrives as 1003 full pieces and a last piece of 9 bytes.
            // Shorter messages arrive in one piece, and the empty message in none, so finish must
            // work with no update at all.
            for (std::size_t at = 0; at < c.message.size(); at += 997) {
                sha.update(std::string_view(c.message).substr(at, 997));
            }
            EXPECT_EQ(sha.finish(), digestOf(c.digest));
        }
    }
}

// Every length up to a few blocks, whole and split into three pieces at
// points around the block and padding boundaries, and fed byte by byte.
TEST(Sha256, EqualsTheReferenceForEveryLengthAndSplit) {
    // 55 bytes is the most that still fits the padding byte and the 64-bit length in one block,
    // and 56 is the first length that needs another block. 63, 64 and 65 sit around the block
    // edge.
    constexpr std::size_t kFirstSplits[] = {0, 1, 55, 56, 63, 64, 65, 128};
    constexpr std::size_t kSecondPieces[] = {0, 1, 64, 130};
    for (const Compression compression : kCompressions) {
        for (std::size_t length = 0; length <= 300; ++length) {
            SCOPED_TRACE(std::string(nameOf(compression)) + ", " + std::to_string(length));
            const auto bytes = patternBytes(length);
            const std::span<const std::uint8_t> all(bytes);
            const auto expected = referenceHash(bytes);
            ASSERT_EQ(Sha256::hash(bytes, compression), expected);

            for (const std::size_t first : kFirstSplits) {
                for (const std::size_t second : kSecondPieces) {
                    const std::size_t a = std::min(first, length);
                    // Both cut points are clamped to the length. For length 60, first 56 and
                    // second 64, this gives a = 56, b = 60 and an empty third piece.
                    const std::size_t b = std::min(a + second, length);
                    Sha256 sha(compression);
                    sha.update(all.subspan(0, a));
                    sha.update(all.subspan(a, b - a));
                    // Any of the three pieces may be empty, and an empty update must change
                    // nothing.
                    sha.update(all.subspan(b));
                    ASSERT_EQ(sha.finish(), expected) << "split at " << a << " and " << b;
                }
            }

            Sha256 byByte(compression);
            for (std::size_t i = 0; i < length; ++i) {
                byByte.update(all.subspan(i, 1));
            }
            ASSERT_EQ(byByte.finish(), expected);
        }
    }
}

// What an HMAC relies on: a copy of a started hash goes on independently of
// the original, and finishing leaves the object able to take more bytes.
TEST(Sha256, CopiesAndFinishedStatesContinueIndependently) {
    const auto bytes = patternBytes(200);
    const std::span<const std::uint8_t> all(bytes);
    for (const Compression compression : kCompressions) {
        SCOPED_TRACE(nameOf(compression));
        for (const std::size_t prefix : {std::size_t{0}, std::size_t{64}, std::size_t{70}}) {
            Sha256 started(compression);
            started.update(all.subspan(0, prefix));
            // The copy carries the buffered partial block with it. A prefix of 70 leaves 6 bytes
            // buffered, 64 leaves none, and 0 leaves a fresh state.
            Sha256 copy = started;
            copy.update(all.subspan(prefix, 10));
            started.update(all.subspan(prefix));
            EXPECT_EQ(copy.finish(), referenceHash(all.subspan(0, prefix + 10))) << prefix;
            EXPECT_EQ(started.finish(), referenceHash(all)) << prefix;
        }
        Sha256 running(compression);
        running.update(all.subspan(0, 100));
        // finish is called mid-stream and more input follows. The second result must cover all 200
        // bytes, so finish must not reset the running state.
        EXPECT_EQ(running.finish(), referenceHash(all.subspan(0, 100)));
        running.update(all.subspan(100));
        EXPECT_EQ(running.finish(), referenceHash(all));
    }
}

// The run-time choice agrees with what the kernel reports about the CPU, so a
// machine with the SHA instructions does not quietly take the slow path.
TEST(Sha256, UsesTheShaInstructionsExactlyWhenTheCpuHasThem) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    // Reads lines until one starts with flags. If none does, getline fails at the end and leaves
    // line empty, which skips the test.
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.empty()) {
        GTEST_SKIP() << "no CPU flags in /proc/cpuinfo";
    }
    std::istringstream words(line);
    std::vector<std::string> flags;
    for (std::string word; words >> word;) {
        flags.push_back(word);
    }
    // Unused when not building for x86_64, where the expectation is simply false.
    [[maybe_unused]] const auto has = [&flags](const char* flag) {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    };
#if defined(__x86_64__)
    // On x86_64 the fast path needs all three instruction sets, so a CPU that reports sha_ni alone
    // is expected to take the portable path.
    const bool expected = has("sha_ni") && has("sse4_1") && has("ssse3");
#else
    const bool expected = false;
#endif
    // Records the outcome as a property in the test report.
    RecordProperty("sha_instructions", Sha256::fastestUsesShaInstructions() ? "yes" : "no");
    EXPECT_EQ(Sha256::fastestUsesShaInstructions(), expected);
}

} // namespace
} // namespace tarvo
