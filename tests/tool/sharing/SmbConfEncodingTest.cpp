/*
 * Checks the Mac OS Roman codec and how SmbConfEncoding turns smb.conf bytes into text and text
 * back into bytes. Reading tries UTF-8, Mac OS Roman, ASCII and ISO Latin-1 in that order, and
 * writing keeps the encoding the file was read with, except that Mac OS Roman and an unread file
 * both become UTF-8. Characters the chosen encoding cannot hold are written as "?", and empty text
 * cannot be encoded at all.
 */
#include "tool/sharing/SmbConfEncoding.h"

#include <set>

#include <gtest/gtest.h>

#include "tool/sharing/MacRoman.h"

namespace tarvo::tool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies each char as one byte, so string literals with \x escapes give exactly those raw bytes.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The 128 table entries are all at least 0xA0 and all different, so no two bytes decode to the
// same character.
TEST(MacRoman, TableIsAOneToOneMapOfTheUpperHalf) {
    std::set<char32_t> seen;
    for (std::size_t i = 0; i < 128; ++i) {
        const char32_t character = MacRoman::upperHalf(i);
        EXPECT_GE(character, 0xA0u) << i;
        seen.insert(character);
    }
    EXPECT_EQ(seen.size(), 128u);
    Bytes all;
    for (int byte = 0; byte < 256; ++byte) {
        all.push_back(static_cast<std::uint8_t>(byte));
    }
    // Decoding all 256 byte values and encoding them again gives back the same bytes; the false
    // argument asks for no replacement of characters the encoding lacks.
    EXPECT_EQ(MacRoman::encode(MacRoman::decode(all), false), all);
}

TEST(MacRoman, KnownCharacters) {
    EXPECT_EQ(MacRoman::decode(bytesOf("\x80\x8e\xa5\xca\xdb\xf0")),
              "\u00c4\u00e9\u2022\u00a0\u20ac\uf8ff");
    EXPECT_EQ(MacRoman::encode("caf\u00e9", false), bytesOf("caf\x8e"));
    // A character outside the table fails the whole encode when replacement is off, and becomes
    // "?" when it is on.
    EXPECT_EQ(MacRoman::encode("\u4e2d", false), std::nullopt);
    EXPECT_EQ(MacRoman::encode("a\u4e2d", true), bytesOf("a?"));
}

TEST(SmbConfEncoding, DecodesInReadingOrder) {
    struct Case {
        Bytes bytes;
        StringEncoding encoding;
        std::optional<std::string> text;
    };
    // A byte that is not valid UTF-8 or not ASCII makes that decode fail, while empty input
    // decodes to an empty string instead of failing.
    const Case cases[] = {
        {bytesOf("caf\xc3\xa9"), StringEncoding::UTF8, "caf\u00e9"},
        {bytesOf("caf\x8e"), StringEncoding::UTF8, std::nullopt},
        {bytesOf("caf\x8e"), StringEncoding::MacOSRoman, "caf\u00e9"},
        {bytesOf("caf\xe9"), StringEncoding::ASCII, std::nullopt},
        {bytesOf("caf\xe9"), StringEncoding::ISOLatin1, "caf\u00e9"},
        {bytesOf(""), StringEncoding::UTF8, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SmbConfEncoding::decode(c.bytes, c.encoding), c.text);
    }
    auto order = SmbConfEncoding::readingOrder();
    EXPECT_EQ(std::vector<StringEncoding>(order.begin(), order.end()),
              (std::vector<StringEncoding>{StringEncoding::UTF8, StringEncoding::MacOSRoman,
                                           StringEncoding::ASCII, StringEncoding::ISOLatin1}));
}

TEST(SmbConfEncoding, BestDataKeepsTheFileEncodingExceptMacRoman) {
    struct Case {
        const char* name;
        std::string text;
        StringEncoding remembered;
        Bytes bytes;
    };
    // Latin-1 and ASCII files keep their encoding, losing characters they cannot hold as "?",
    // while a Mac OS Roman file or one not read yet gets UTF-8 bytes.
    const Case cases[] = {
        {"latin 1 stays latin 1", "caf\u00e9", StringEncoding::ISOLatin1, bytesOf("caf\xe9")},
        {"mac roman becomes utf-8", "caf\u00e9", StringEncoding::MacOSRoman,
         bytesOf("caf\xc3\xa9")},
        {"ascii loses what it cannot hold", "caf\u00e9", StringEncoding::ASCII, bytesOf("caf?")},
        {"nothing read yet: utf-8", "caf\u00e9", StringEncoding::None, bytesOf("caf\xc3\xa9")},
        {"latin 1 loses a euro", "5\u20ac", StringEncoding::ISOLatin1, bytesOf("5?")},
    };
    for (const auto& c : cases) {
        auto bytes = SmbConfEncoding::bestData(c.text, c.remembered);
        ASSERT_TRUE(bytes) << c.name;
        EXPECT_EQ(*bytes, c.bytes) << c.name;
    }
    // Empty text is refused with an error that names length 0, rather than giving empty bytes.
    auto empty = SmbConfEncoding::bestData("", StringEncoding::UTF8);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().description, "can't encode smb.conf text of length 0");
}

} // namespace
} // namespace tarvo::tool
