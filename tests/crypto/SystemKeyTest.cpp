/*
 * Tests SystemKey. It covers how key bytes are cut from a 100-character source, that the key fits
 * Blowfish, and that keyContext fully keys a context. It also checks that cryptBlocks runs the
 * cipher over whole 8-byte blocks with each half read little-endian, leaving any tail unchanged.
 * The raw tarvo_blowfish calls give the big-endian form that the system's form must differ from.
 */
#include "crypto/SystemKey.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/crypto/TestVectors.h"

namespace tarvo {
namespace {

using test::hexBytes;
using test::keyedWith;
using test::textBytes;

struct TrimCase {
    const char* label;
    std::string source;
    std::string key;
};

// Used as the first 20 characters of each source. bytesFrom takes the leading kCharacterSetLength
// characters as the set, so these cases hold only if that length is 20.
const std::string kSet = "abcdefghijklmnopqrst"; // 20 characters

TEST(SystemKey, TrimsTheLeadingCharacterSetFromBothEnds) {
    // Every character of the source counts, the set included, so trimming starts by removing the
    // set itself. For kSet + "tUt", the set and the t go from the front and the final t from the
    // end, leaving U. A source no longer than the set trims to nothing.
    const TrimCase cases[] = {
        {"only the set itself at the front", kSet + "XYZ", "XYZ"},
        {"more set characters at the front", kSet + "tsrXYZ", "XYZ"},
        {"set characters at the end", kSet + "XYZabc", "XYZ"},
        {"inner set characters stay", kSet + "aXaYaZa", "XaYaZ"},
        {"a single remaining character", kSet + "tUt", "U"},
        {"nothing but set characters", kSet + "abcabc", ""},
        {"shorter than the set", "abc", ""},
        {"characters outside the set are kept", kSet + "  key  ", "  key  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SystemKey::bytesFrom(c.source), textBytes(c.key));
    }
}

TEST(SystemKey, SourceIsOneHundredPrintableCharactersWhoseKeyFitsTheCipher) {
    const std::string source = SystemKey::keySource();
    ASSERT_EQ(source.size(), 100U);
    EXPECT_TRUE(
        std::all_of(source.begin(), source.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }));

    const auto key = SystemKey::bytes();
    EXPECT_EQ(key, SystemKey::bytesFrom(source));
    EXPECT_GE(key.size(), 4U);
    // 4 to 72 bytes is 32 to 576 bits, the key range Blowfish accepts.
    EXPECT_LE(key.size(), 72U);

    // The constant is chosen so that trimming removes more than the set at
    // the front and something at the end, and leaves set characters inside.
    const std::string set = source.substr(0, SystemKey::kCharacterSetLength);
    const std::string text(key.begin(), key.end());
    const auto at = source.find(text);
    ASSERT_NE(at, std::string::npos);
    // The key must start after the set and end before the source does, so trimming must have
    // removed characters beyond the set at the front and at the end.
    EXPECT_GT(at, SystemKey::kCharacterSetLength);
    EXPECT_LT(at + text.size(), source.size());
    EXPECT_EQ(set.find(text.front()), std::string::npos);
    EXPECT_EQ(set.find(text.back()), std::string::npos);
    EXPECT_NE(text.find_first_of(set), std::string::npos);
}

TEST(SystemKey, KeyContextIsKeyedWithTheSystemKey) {
    tarvo_blowfish_context expected;
    tarvo_blowfish_init(&expected);
    const auto key = SystemKey::bytes();
    ASSERT_EQ(
        tarvo_blowfish_setkey(&expected, key.data(), static_cast<std::uint32_t>(key.size() * 8)),
        0);
    tarvo_blowfish_context context;
    // Filling the context with 0x5A first means the byte comparison proves that keyContext writes
    // the whole context, initialisation included.
    std::memset(&context, 0x5A, sizeof(context));
    SystemKey::keyContext(context);
    EXPECT_EQ(std::memcmp(&context, &expected, sizeof(context)), 0);
}

TEST(SystemKey, CryptBlocksUsesLittleEndianHalves) {
    // A published vector whose plaintext reads the same in either order: the
    // system's form of its ciphertext is each half byte-reversed.
    const auto context = keyedWith(hexBytes("0123456789ABCDEF"));
    // Bytes that are all 0x11 read the same in either byte order, so only the output shows the
    // word order. The 19 bytes are two blocks plus a 3-byte tail that must pass through unchanged.
    auto data = hexBytes("11111111111111111111111111111111"
                         "ABCDEF");
    SystemKey::cryptBlocks(context, kBlowfishEncrypt, data);
    EXPECT_EQ(data, hexBytes("80C3F96196B08122"
                             "80C3F96196B08122"
                             "ABCDEF"));
    // Decrypting restores both blocks, and the tail again stays as it was.
    SystemKey::cryptBlocks(context, kBlowfishDecrypt, data);
    EXPECT_EQ(data, hexBytes("11111111111111111111111111111111"
                             "ABCDEF"));
}

TEST(SystemKey, WordOrderDiffersFromPlainBigEndianAndRoundTrips) {
    tarvo_blowfish_context context;
    SystemKey::keyContext(context);
    // Eight bytes make exactly one block, so no tail is involved.
    const auto plain = textBytes("password");
    auto system = plain;
    SystemKey::cryptBlocks(context, kBlowfishEncrypt, system);
    std::vector<std::uint8_t> bigEndian(8);
    ASSERT_EQ(tarvo_blowfish_crypt_ecb(&context, kBlowfishEncrypt, plain.data(), bigEndian.data()),
              0);
    EXPECT_NE(system, bigEndian);
    // This also confirms that cryptBlocks changed the data at all.
    EXPECT_NE(system, plain);
    SystemKey::cryptBlocks(context, kBlowfishDecrypt, system);
    EXPECT_EQ(system, plain);
}

TEST(SystemKey, CryptBlocksLeavesDataShorterThanABlockAlone) {
    tarvo_blowfish_context context;
    SystemKey::keyContext(context);
    // Every length from 0 to one less than a block must come back untouched, neither padded nor
    // encrypted.
    for (std::size_t length = 0; length < SystemKey::kBlockSize; ++length) {
        std::vector<std::uint8_t> data(length, 0x42);
        SystemKey::cryptBlocks(context, kBlowfishEncrypt, data);
        EXPECT_EQ(data, std::vector<std::uint8_t>(length, 0x42));
    }
}

} // namespace
} // namespace tarvo
