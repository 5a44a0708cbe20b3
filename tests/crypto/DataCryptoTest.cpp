/*
 * Checks the data_crypto helpers: lower-case hex encoding, strict hex decoding that accepts only
 * whole pairs of digits, Blowfish decryption over whole 8-byte blocks that passes any remainder
 * through, and HMAC-SHA-256 against fixed vectors. The decryption case gets its ciphertext from
 * encryption::dataByEncryptingWithBlowfish, so the two modules must share one key and one block
 * layout.
 */
#include "crypto/DataCrypto.h"

#include <gtest/gtest.h>

#include "crypto/Encryption.h"
#include "tests/crypto/TestVectors.h"

namespace tarvo {
namespace {

using test::hexBytes;
using test::HexCase;
using test::textBytes;

TEST(DataCrypto, HexStringValueWritesTwoLowerCaseDigitsPerByte) {
    // An empty input gives an empty string. The second call shows that each byte is zero-padded to
    // two digits (0x09 becomes 09) and that letters come out in lower case.
    EXPECT_EQ(data_crypto::hexStringValue(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(data_crypto::hexStringValue(
                  std::vector<std::uint8_t>{0x00, 0x09, 0x0A, 0xAB, 0x7F, 0xF0, 0xFF}),
              "00090aab7ff0ff");
}

TEST(DataCrypto, DataFromHexStringAcceptsOnlyWholePairsOfDigits) {
    // Unlike encryption::dataFromHexString, this decoder rejects the whole input on an odd length
    // or on any stray character, a trailing line end included. A nullopt expectation means
    // rejection, which is different from an empty result.
    const HexCase cases[] = {
        {"empty", "", std::vector<std::uint8_t>{}},
        {"both cases", "00aB7fFF", hexBytes("00AB7FFF")},
        {"every digit", "0123456789abcdefABCDEF", hexBytes("0123456789ABCDEFABCDEF")},
        {"odd length", "abc", std::nullopt},
        {"trailing line end", "abcd\n", std::nullopt},
        {"trailing CR LF", "abcd\r\n", std::nullopt},
        {"not hexadecimal", "zz", std::nullopt},
        {"one bad digit late", "00112g", std::nullopt},
        {"inner space", "ab cd ", std::nullopt},
        {"sign", "+1", std::nullopt},
        {"prefix", "0x12", std::nullopt},
        {"non-ASCII", "\xC3\xA9", std::nullopt},
        {"zero byte", std::string("a\0", 2), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(data_crypto::dataFromHexString(textBytes(c.text)), c.bytes);
    }
}

TEST(DataCrypto, DecryptsWholeBlocksAndKeepsTailAndPadding) {
    const auto cipher = encryption::dataByEncryptingWithBlowfish("abcdefghijk");
    // Eleven text bytes pad up to two 8-byte blocks, so the ciphertext is 16 bytes.
    ASSERT_EQ(cipher.size(), 16U);

    auto withTail = cipher;
    withTail.insert(withTail.end(), {0xDE, 0xAD, 0xBE});
    auto expected = textBytes("abcdefghijk");
    // Traced: the 19 input bytes are two whole blocks plus a 3-byte tail. The blocks decrypt to
    // the 11 text bytes and 5 zero padding bytes, and the tail is appended unchanged.
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0xDE, 0xAD, 0xBE});
    EXPECT_EQ(data_crypto::dataByDecryptWithBlowfish(withTail), expected);

    const std::vector<std::uint8_t> shortData{1, 2, 3};
    // Fewer than 8 bytes hold no whole block, so the input comes back as it went in; empty input
    // stays empty.
    EXPECT_EQ(data_crypto::dataByDecryptWithBlowfish(shortData), shortData);
    EXPECT_TRUE(data_crypto::dataByDecryptWithBlowfish({}).empty());
}

// One keyed vector. The hex in mac is compared only against as many leading bytes of the 32-byte
// result as it decodes to.
struct HmacCase {
    const char* label;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> data;
    const char* mac; // a prefix of the result when the case is truncated
};

// RFC 4231, test cases 1 to 7.
TEST(DataCrypto, HmacSha256MatchesTheRfc4231Vectors) {
    const std::vector<std::uint8_t> longKey(131, 0xAA);
    const HmacCase cases[] = {
        {"1", std::vector<std::uint8_t>(20, 0x0B), textBytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", textBytes("Jefe"), textBytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", std::vector<std::uint8_t>(20, 0xAA), std::vector<std::uint8_t>(50, 0xDD),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", hexBytes("0102030405060708090a0b0c0d0e0f10111213141516171819"),
         std::vector<std::uint8_t>(50, 0xCD),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"5 (truncated to 128 bits)", std::vector<std::uint8_t>(20, 0x0C),
         textBytes("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
        {"6", longKey, textBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", longKey,
         textBytes("This is a test using a larger than block-size key and a larger than "
                   "block-size data. The key needs to be hashed before being used by the "
                   "HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto mac = data_crypto::hmacSha256(c.data, c.key);
        const auto expected = hexBytes(c.mac);
        // Case 5 decodes to 16 bytes, so only the first 16 of the 32 result bytes are compared;
        // the other cases compare all 32.
        EXPECT_EQ(std::vector<std::uint8_t>(mac.begin(), mac.begin() + expected.size()), expected);
    }
}

TEST(DataCrypto, HmacSha256TakesTheKeyAndTheMessageInTheirOwnPlaces) {
    const auto message = textBytes("/Music/song.flac");
    const auto key = textBytes("TarvoDMSs3cret");
    // Swapping the arguments must change the result, which catches a call that passes the key as
    // the message. The second check requires an empty key and an empty message to still give a
    // non-zero MAC.
    EXPECT_NE(data_crypto::hmacSha256(message, key), data_crypto::hmacSha256(key, message));
    EXPECT_NE(data_crypto::hmacSha256({}, {}), (std::array<std::uint8_t, 32>{}));
}

} // namespace
} // namespace tarvo
