/*
 * Exercises the module that writes Blowfish-encrypted, hex-encoded text. It covers zero padding to
 * whole 8-byte blocks, encryption through the shared context keyed from SystemKey, lenient hex
 * decoding, and decryption that checks block length, a terminating zero and UTF-8. Each ciphertext
 * is also read back through data_crypto, both directly and through a local reader built the way
 * the daemon reads it, so both sides must agree on padding, word order and hex form. The shared
 * context must be created once, even when several threads reach it first at the same time.
 */
#include "crypto/Encryption.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "crypto/DataCrypto.h"
#include "crypto/SystemKey.h"
#include "tests/crypto/TestVectors.h"

namespace tarvo {
namespace {

using test::hexBytes;
using test::HexCase;
using test::textBytes;

struct PadCase {
    std::string text;
    std::size_t paddedLength;
};

TEST(Encryption, PaddedToQuadAddsOneToEightZeroBytes) {
    // Padding always adds at least one zero byte, so length n becomes (n / 8 + 1) * 8. Lengths 0
    // to 7 give 8, 8 gives 16, and 100 gives 104.
    const PadCase cases[] = {{"", 8},          {"a", 8},          {"1234567", 8},
                             {"12345678", 16}, {"123456789", 16}, {std::string(100, 'x'), 104}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto padded = encryption::paddedToQuad(c.text);
        ASSERT_EQ(padded.size(), c.paddedLength);
        // The text must come first and unchanged, and every byte added after it must be zero.
        EXPECT_TRUE(std::equal(c.text.begin(), c.text.end(), padded.begin()));
        EXPECT_TRUE(std::all_of(padded.begin() + static_cast<std::ptrdiff_t>(c.text.size()),
                                padded.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

struct RoundTripCase {
    const char* label;
    std::string text;
    std::size_t cipherLength;
};

// What the daemon does with a credentials file the tool wrote: hex-decode,
// decrypt, and take the text up to the first zero byte.
std::optional<std::string> daemonReads(const std::string& hexText) {
    // The strict decoder returns nothing for hex that is not whole pairs of digits, so a writer
    // that appended a line end would fail this reader.
    const auto cipher = data_crypto::dataFromHexString(textBytes(hexText));
    if (!cipher) {
        return std::nullopt;
    }
    const auto plain = data_crypto::dataByDecryptWithBlowfish(*cipher);
    // Decryption leaves the zero padding in place, and the first zero marks the end of the text.
    // If there is no zero, the whole output is taken.
    const auto end = std::find(plain.begin(), plain.end(), std::uint8_t{0});
    return std::string(plain.begin(), end);
}

TEST(Encryption, ToolCiphertextDecryptsOnBothSides) {
    const std::string hundred =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+,-./:;<=>?@[]^_"
        "{|}~ 012345678";
    // This guard ties the 104-byte ciphertext expectation to the real length of the string.
    ASSERT_EQ(hundred.size(), 100U);
    // The non-ASCII text is 19 bytes and pads to 24. The credentials record is 48 bytes, already a
    // whole number of blocks, so it still gains a full block of zeros and becomes 56.
    const RoundTripCase cases[] = {
        {"empty", "", 8},
        {"one byte", "a", 8},
        {"exactly one block", "12345678", 16},
        {"non-ASCII",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5",
         24},
        {"100 characters", hundred, 104},
        {"credentials record", "\"rev\" = \"1\";\n\"name\" = \"TarvoDMS\";\n\"pass\" = \"x\";\n",
         56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto cipher = encryption::dataByEncryptingWithBlowfish(c.text);
        EXPECT_EQ(cipher.size(), c.cipherLength);
        // Ciphertext equal to the padded plaintext would mean the cipher was never applied.
        EXPECT_NE(cipher, encryption::paddedToQuad(c.text));

        const auto hex = encryption::hexStringByEncryptingWithBlowfish(c.text);
        // Each byte becomes two hex digits, so the hex text is twice the ciphertext length.
        EXPECT_EQ(hex.size(), 2 * c.cipherLength);
        EXPECT_EQ(hex, data_crypto::hexStringValue(cipher));

        EXPECT_EQ(encryption::stringByDecryptingWithBlowfish(cipher), c.text);
        EXPECT_EQ(encryption::stringByDecryptingHexStringWithBlowfish(hex), c.text);
        EXPECT_EQ(daemonReads(hex), c.text);
    }
}

TEST(Encryption, CiphertextUsesTheSystemWordOrder) {
    // The same padded bytes through the cipher with big-endian halves, as
    // standard tools would produce them, must not be what the tool writes.
    const auto padded = encryption::paddedToQuad("TarvoDMS-password");
    auto bigEndian = padded;
    // The 17-byte text pads to three blocks. The raw cipher call encrypts each block in place, and
    // any non-zero return stops the test at once.
    for (std::size_t i = 0; i < bigEndian.size(); i += 8) {
        ASSERT_EQ(tarvo_blowfish_crypt_ecb(&encryption::blowfishContext(), kBlowfishEncrypt,
                                           &bigEndian[i], &bigEndian[i]),
                  0);
    }
    auto system = padded;
    SystemKey::cryptBlocks(encryption::blowfishContext(), kBlowfishEncrypt, system);
    EXPECT_NE(bigEndian, system);
    EXPECT_EQ(encryption::dataByEncryptingWithBlowfish("TarvoDMS-password"), system);
}

TEST(Encryption, BlowfishContextIsKeyedOnceWithTheSystemKey) {
    tarvo_blowfish_context expected;
    SystemKey::keyContext(expected);
    // Four threads race to the first use of the shared context. Leaving the inner scope joins
    // every jthread before the addresses are checked, and each address must equal the one the main
    // thread sees afterwards.
    const tarvo_blowfish_context* seen[4] = {};
    {
        std::vector<std::jthread> threads;
        for (auto& slot : seen) {
            threads.emplace_back([&slot] { slot = &encryption::blowfishContext(); });
        }
    }
    for (const auto* context : seen) {
        EXPECT_EQ(context, &encryption::blowfishContext());
    }
    // A byte comparison with a freshly keyed context confirms that the shared context holds the
    // system key and has not been altered.
    EXPECT_EQ(std::memcmp(&encryption::blowfishContext(), &expected, sizeof(expected)), 0);
}

TEST(Encryption, HexStringWritesTwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(encryption::hexString(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(encryption::hexString(std::vector<std::uint8_t>{0x00, 0x0F, 0xA0, 0xFF}), "000fa0ff");
}

TEST(Encryption, DataFromHexStringIgnoresATrailingOddCharacterAndRejectsBadPairs) {
    // This decoder drops a final unpaired character whatever it is, so "abz" and "abcd\n" decode.
    // It rejects any complete pair that contains a non-digit: "\r\n" at the end forms a whole pair
    // and fails, and so does a line end inside the text.
    const HexCase cases[] = {
        {"empty", "", std::vector<std::uint8_t>{}},
        {"one character", "a", std::vector<std::uint8_t>{}},
        {"both cases", "ABcd09", hexBytes("ABCD09")},
        {"trailing odd digit", "abc", hexBytes("AB")},
        {"trailing line end", "abcd\n", hexBytes("ABCD")},
        {"trailing odd non-digit", "abz", hexBytes("AB")},
        {"not hexadecimal", "zz", std::nullopt},
        {"bad pair after good ones", "abcdzz", std::nullopt},
        {"half-bad pair", "a g0", std::nullopt},
        {"line end inside", "ab\ncd", std::nullopt},
        {"CR LF at the end", "abcd\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(encryption::dataFromHexString(c.text), c.bytes);
    }
}

TEST(Encryption, DecryptingRejectsPartialBlocksMissingEndsAndBadText) {
    const auto good = encryption::dataByEncryptingWithBlowfish("secret text");
    // Lengths that are not multiples of 8 fail whatever their content. std::min keeps each prefix
    // inside the 16-byte ciphertext.
    for (const std::size_t length : {1U, 7U, 9U, 15U}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(encryption::stringByDecryptingWithBlowfish(
                      std::span(good).first(std::min(length, good.size()))),
                  std::nullopt);
    }
    EXPECT_EQ(encryption::stringByDecryptingWithBlowfish({}), std::nullopt);

    // The first block of an 8-byte text decrypts to eight non-zero bytes.
    const auto noEnd = encryption::dataByEncryptingWithBlowfish("12345678");
    // Eight bytes of text fill one block exactly, so only the padding block supplies the
    // terminating zero. With that block cut off there is no end marker, and the result is
    // rejected.
    EXPECT_EQ(encryption::stringByDecryptingWithBlowfish(std::span(noEnd).first(8)), std::nullopt);

    // Each text is encrypted exactly as given, so only the decoder's UTF-8 check can turn it away.
    // The list holds malformed UTF-8 of several kinds.
    const char* badUtf8[] = {
        "\xFF",
        "caf\xC3",
        "\xC0\xAF",
        "\xE0\x80\xAF",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "ok\x80",
        "\xE2\x82",
    };
    for (const char* text : badUtf8) {
        SCOPED_TRACE(text);
        const auto cipher = encryption::dataByEncryptingWithBlowfish(text);
        EXPECT_EQ(encryption::stringByDecryptingWithBlowfish(cipher), std::nullopt);
    }
    // These valid multi-byte sequences must come back unchanged, so the check must not be stricter
    // than UTF-8 itself.
    const char* goodUtf8[] = {"\xC2\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",
                              "\xED\x9F\xBF"};
    for (const char* text : goodUtf8) {
        SCOPED_TRACE(text);
        const auto cipher = encryption::dataByEncryptingWithBlowfish(text);
        EXPECT_EQ(encryption::stringByDecryptingWithBlowfish(cipher), std::string(text));
    }
}

TEST(Encryption, DecryptingHexTextFollowsTheToolsHexRules) {
    const auto hex = encryption::hexStringByEncryptingWithBlowfish("TarvoDMS");
    // Appending a line end makes the hex length odd, and the decoder ignores that last odd
    // character.
    EXPECT_EQ(encryption::stringByDecryptingHexStringWithBlowfish(hex + "\n"), "TarvoDMS");
    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(encryption::stringByDecryptingHexStringWithBlowfish(upper), "TarvoDMS");
    EXPECT_EQ(encryption::stringByDecryptingHexStringWithBlowfish("zz" + hex), std::nullopt);
    // Dropping the first two digits removes one ciphertext byte and leaves 15, which is not a
    // whole number of blocks.
    EXPECT_EQ(encryption::stringByDecryptingHexStringWithBlowfish(hex.substr(2)), std::nullopt);
    EXPECT_EQ(encryption::stringByDecryptingHexStringWithBlowfish(""), std::nullopt);
}

TEST(Encryption, TextAfterAZeroByteIsLost) {
    // The zero byte that ends the padding also ends any text that holds one.
    const std::string text("ab\0cd", 5);
    EXPECT_EQ(encryption::stringByDecryptingHexStringWithBlowfish(
                  encryption::hexStringByEncryptingWithBlowfish(text)),
              "ab");
}

} // namespace
} // namespace tarvo
