/*
 * Tests the C-style Blowfish interface against published vectors: key setup and single-block ECB
 * encryption and decryption. It also covers in-place operation, argument checks and context
 * wiping. Contexts come from keyedWith and byte strings from hexBytes. crypt runs one block and
 * expects a zero return. Contexts are compared byte for byte with memcmp, so every byte of the
 * structure counts.
 */
#include "crypto/Blowfish.h"

#include <array>
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "tests/crypto/TestVectors.h"

namespace tarvo {
namespace {

using test::hexBytes;
using test::keyedWith;

std::vector<std::uint8_t> crypt(const tarvo_blowfish_context& context, int mode,
                                const std::vector<std::uint8_t>& block) {
    // The output starts as 0xEE bytes, so a call that writes nothing or only part of the block
    // shows up as a mismatch.
    std::vector<std::uint8_t> out(8, 0xEE);
    EXPECT_EQ(tarvo_blowfish_crypt_ecb(&context, mode, block.data(), out.data()), 0);
    return out;
}

bool sameContext(const tarvo_blowfish_context& a, const tarvo_blowfish_context& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool allZero(const tarvo_blowfish_context& context) {
    // Value-initialization zeroes the whole structure, giving the baseline that init and free must
    // reach.
    tarvo_blowfish_context zero{};
    return sameContext(context, zero);
}

struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published electronic-codebook test vectors.
constexpr EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, MatchesThePublishedEcbVectorsBothWays) {
    for (const auto& vector : kEcbVectors) {
        SCOPED_TRACE(vector.key + std::string(" / ") + vector.plain);
        const auto context = keyedWith(hexBytes(vector.key));
        // One context serves both directions, so decryption must undo encryption under the same
        // key schedule.
        EXPECT_EQ(crypt(context, kBlowfishEncrypt, hexBytes(vector.plain)),
                  hexBytes(vector.cipher));
        EXPECT_EQ(crypt(context, kBlowfishDecrypt, hexBytes(vector.cipher)),
                  hexBytes(vector.plain));
    }
}

TEST(Blowfish, MatchesThePublishedVariableKeyLengthVectors) {
    // The published set runs from 1 to 24 key bytes; this cipher refuses keys
    // under four bytes, so the table starts there.
    const auto fullKey = hexBytes("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const auto plain = hexBytes("FEDCBA9876543210");
    constexpr const char* kCiphers[] = {
        "BE1E639408640F05", "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D",
        "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6",
        "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
        "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8",
        "10851C0E3858DA9F", "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD",
        "05044B62FA52D080",
    };
    // Key lengths 4 through 24 take successive prefixes of fullKey; the final check proves the
    // table holds exactly one cipher per length, 21 in all.
    std::size_t length = 4;
    for (const char* cipher : kCiphers) {
        SCOPED_TRACE(length);
        const auto context =
            keyedWith(std::vector<std::uint8_t>(fullKey.begin(), fullKey.begin() + length));
        EXPECT_EQ(crypt(context, kBlowfishEncrypt, plain), hexBytes(cipher));
        ++length;
    }
    EXPECT_EQ(length, fullKey.size() + 1);
}

TEST(Blowfish, CryptsInPlaceWhenInputAndOutputAlias) {
    const auto context = keyedWith(hexBytes("0123456789ABCDEF"));
    auto block = hexBytes("1111111111111111");
    // Input and output are the same buffer, and the result must still match the vector.
    ASSERT_EQ(tarvo_blowfish_crypt_ecb(&context, kBlowfishEncrypt, block.data(), block.data()), 0);
    EXPECT_EQ(block, hexBytes("61F9C3802281B096"));
    ASSERT_EQ(tarvo_blowfish_crypt_ecb(&context, kBlowfishDecrypt, block.data(), block.data()), 0);
    EXPECT_EQ(block, hexBytes("1111111111111111"));
}

TEST(Blowfish, RefusesShortOrPartialByteKeysAndLeavesTheContextAlone) {
    const auto key = hexBytes("0123456789ABCDEF0123");
    const auto before = keyedWith(hexBytes("FEDCBA9876543210"));
    // 0, 8 and 24 bits are under the four-byte minimum; 31, 33, 39, 63 and 65 are not whole bytes.
    for (const std::uint32_t bits : {0U, 8U, 24U, 31U, 33U, 39U, 63U, 65U}) {
        SCOPED_TRACE(bits);
        // Each attempt starts from a copy of the keyed context, so any write before the refusal
        // would show as a change.
        auto context = before;
        EXPECT_EQ(tarvo_blowfish_setkey(&context, key.data(), bits), kBlowfishInvalidArgument);
        EXPECT_TRUE(sameContext(context, before));
    }
    auto context = before;
    // Exactly 32 bits is accepted, while a null context or a null key is refused.
    EXPECT_EQ(tarvo_blowfish_setkey(&context, key.data(), 32), 0);
    EXPECT_EQ(tarvo_blowfish_setkey(nullptr, key.data(), 64), kBlowfishInvalidArgument);
    EXPECT_EQ(tarvo_blowfish_setkey(&context, nullptr, 64), kBlowfishInvalidArgument);
}

TEST(Blowfish, KeysLongerThan72BytesCountOnlyTheirFirst72) {
    std::vector<std::uint8_t> key(100);
    // Key bytes run from 1 to 100, so no two positions share a value and every byte that counts
    // changes the schedule.
    std::iota(key.begin(), key.end(), std::uint8_t{1});
    const auto longKey = keyedWith(key);
    const auto first72 = keyedWith({key.begin(), key.begin() + 72});
    const auto first71 = keyedWith({key.begin(), key.begin() + 71});
    EXPECT_TRUE(sameContext(longKey, first72));
    // The 72nd byte still counts: a key one byte shorter wraps to its start.
    EXPECT_FALSE(sameContext(longKey, first71));
    // 448 bits is the published limit; longer keys are accepted.
    const auto key57 = keyedWith({key.begin(), key.begin() + 57});
    EXPECT_FALSE(sameContext(key57, keyedWith({key.begin(), key.begin() + 56})));
}

TEST(Blowfish, RefusesAnUnknownModeWithoutWriting) {
    const auto context = keyedWith(hexBytes("0123456789ABCDEF"));
    const auto plain = hexBytes("1111111111111111");
    // -1 and 2 are not valid modes, and the output must keep its 0xEE fill.
    for (const int mode : {-1, 2}) {
        std::vector<std::uint8_t> out(8, 0xEE);
        EXPECT_EQ(tarvo_blowfish_crypt_ecb(&context, mode, plain.data(), out.data()),
                  kBlowfishInvalidArgument);
        EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0xEE));
    }
}

TEST(Blowfish, InitClearsAndFreeWipesTheWholeContext) {
    auto context = keyedWith(hexBytes("0123456789ABCDEF"));
    ASSERT_FALSE(allZero(context));
    tarvo_blowfish_free(&context);
    // free leaves every byte zero, and init on a keyed context must do the same.
    EXPECT_TRUE(allZero(context));

    context = keyedWith(hexBytes("0123456789ABCDEF"));
    tarvo_blowfish_init(&context);
    EXPECT_TRUE(allZero(context));

    // free must accept null and return without touching memory.
    tarvo_blowfish_free(nullptr);
}

} // namespace
} // namespace tarvo
