/*
 * Tests StringsFile's encoder and parser for text of the form key = value;. It checks the exact
 * shape of encode output, and round trips of awkward strings used both as keys and as values. It
 * also checks the syntax accepted from hand-written files, and that malformed text is rejected
 * with a Corrupt error in the property list error domain. Further tests check the line number in
 * error messages and that parsing never reads beyond the given string_view.
 */
#include "platform/foundation/StringsFile.h"

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyListError.h"

namespace tarvo {
namespace {

using Entries = StringsFile::Entries;

// Strings a login name or a generated password may hold, and some that look
// like the syntax itself.
const std::vector<std::string>& hardStrings() {
    // The list holds the empty string, quote and backslash mixes, control characters, an embedded
    // NUL, multi-byte UTF-8, and text that looks like entries, comments, braces and escapes. For
    // parse to return each unchanged, escaping must cover all of them.
    static const std::vector<std::string> strings = {
        "",
        "plain",
        "\"",
        "\\",
        "\\\"",
        "\"\\\"\\",
        "\n",
        "line one\nline two\r\n",
        "\t",
        "\x01",
        "\x7F",
        std::string("a\0b", 3),
        "\x1B[0m",
        "Zoë",
        "日本語",
        "😀",
        "a = b;",
        "\"a\" = \"b\";",
        "{}",
        "/* not a comment */",
        "// nor this",
        "\\U0041\\101",
        "0123",
        "1234567890!@#$%^&*()-_=+[{]}|;:',<.>/?qwerty",
    };
    return strings;
}

// Output comes in key order (name, pass, rev) whatever the input order; both sides are quoted, the
// embedded quote becomes \", and each entry ends with ";\n". No entries encode to an empty string.
TEST(StringsFileTest, EncodeWritesOneQuotedEntryPerLine) {
    EXPECT_EQ(StringsFile::encode({{"rev", "1"}, {"name", "TarvoDMS"}, {"pass", "p\"w"}}),
              "\"name\" = \"TarvoDMS\";\n\"pass\" = \"p\\\"w\";\n\"rev\" = \"1\";\n");
    EXPECT_EQ(StringsFile::encode({}), "");
}

TEST(StringsFileTest, EveryHardStringSurvivesAsKeyAndAsValue) {
    for (const std::string& text : hardStrings()) {
        SCOPED_TRACE(::testing::PrintToString(text));
        // The string is used once as a key and once as a value under "pass", so one encoded text
        // tests both positions.
        const Entries entries = {{text, text}, {"pass", text}, {"rev", "1"}};
        const std::string encoded = StringsFile::encode(entries);
        // The encoded text holds no raw control characters: the credentials
        // file ends its text at the first NUL byte.
        for (char c : encoded) {
            // Only newline and bytes at or above 0x20 may appear, so tab, NUL and the other
            // control bytes must be written as escapes. UTF-8 bytes pass because the char is cast
            // to unsigned char before comparing.
            EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << encoded;
        }
        const auto parsed = StringsFile::parse(encoded);
        ASSERT_TRUE(parsed.ok()) << parsed.error().toString() << "\n" << encoded;
        EXPECT_EQ(parsed.value(), entries);
    }
}

TEST(StringsFileTest, AllHardStringsTogetherSurvive) {
    Entries entries;
    for (std::size_t i = 0; i < hardStrings().size(); ++i) {
        // Pairs string i with string n−1−i, so every hard string is both a key and the value of a
        // different key, all in one file.
        entries[hardStrings()[i]] = hardStrings()[hardStrings().size() - 1 - i];
    }
    const auto parsed = StringsFile::parse(StringsFile::encode(entries));
    ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
    EXPECT_EQ(parsed.value(), entries);
}

struct ParseCase {
    const char* name;
    std::string text;
    Entries expected;
};

TEST(StringsFileTest, ParsesTheSyntaxOfHandWrittenFiles) {
    // Octal escapes end at the first non-octal character. In "\101\12\0x", 101 is 65 ('A'), 12 is
    // 10 (newline) and \0 stops at x, giving the four bytes A, newline, NUL, x.
    const std::vector<ParseCase> cases = {
        {"empty", "", {}},
        {"only space and comments", " \n// c\n/* d */\t", {}},
        {"empty braces", "{ }", {}},
        {"unquoted number", "rev = 1;", {{"rev", "1"}}},
        {"unquoted key and value", "Path=/Users/a_b/$x+y:z.-;", {{"Path", "/Users/a_b/$x+y:z.-"}}},
        {"braces", "{\n  \"a\" = \"b\";\n  c = d;\n}\n", {{"a", "b"}, {"c", "d"}}},
        {"comments everywhere",
         "/* head */ \"a\" // key\n = /* between */ \"b\" /**/ ; // tail",
         {{"a", "b"}}},
        {"no space", "\"a\"=\"b\";c=\"d\";", {{"a", "b"}, {"c", "d"}}},
        {"simple escapes", R"("k" = "\"\\\n\t\r\a\b\f\v";)", {{"k", "\"\\\n\t\r\a\b\f\v"}}},
        {"unicode escapes", R"("k" = "\U00e9\U00E9\U0041";)", {{"k", "ééA"}}},
        {"surrogate pair", R"("k" = "\UD83D\UDE00";)", {{"k", "😀"}}},
        {"octal escapes", R"("k" = "\101\12\0x";)", {{"k", std::string("A\n\0x", 4)}}},
        {"other escaped characters stand for themselves", R"("k" = "\'\/\é";)", {{"k", "'/é"}}},
        {"raw line breaks and UTF-8 inside quotes", "\"k\" = \"a\nb Zoë\";", {{"k", "a\nb Zoë"}}},
        {"byte order mark", "\xEF\xBB\xBF\"k\" = \"v\";", {{"k", "v"}}},
        {"last of repeated keys wins", "a = 1; a = 2; b = 3; a = 4;", {{"a", "4"}, {"b", "3"}}},
        {"slashes in unquoted tokens", "url = http://x/y;", {{"url", "http://x/y"}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = StringsFile::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
        EXPECT_EQ(parsed.value(), c.expected);
    }
}

// Every malformed case must fail with the same Corrupt code in kPropertyListErrorDomain. This
// includes octal above 177, i.e. values over 127, and values that are arrays, dictionaries or
// data, which the format does not allow.
TEST(StringsFileTest, RefusesMalformedText) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"invalid UTF-8", "\"k\" = \"\xFF\";"},
        {"truncated UTF-8", "\"k\" = \"\xC3"},
        {"UTF-8 surrogate", "k = \"\xED\xA0\x80\";"},
        {"unterminated string", "\"k\" = \"value;"},
        {"unterminated key", "\"k"},
        {"backslash at the end", "\"k\" = \"\\"},
        {"missing equals", "\"k\" \"v\";"},
        {"key alone", "\"k\";"},
        {"missing semicolon", "\"k\" = \"v\""},
        {"missing semicolon between entries", "a = b c = d;"},
        {"missing value", "a = ;"},
        {"unterminated comment", "a = b; /* open"},
        {"unpaired high surrogate", R"(k = "\UD83D";)"},
        {"high surrogate then other escape", R"(k = "\UD83D\n";)"},
        {"unpaired low surrogate", R"(k = "\UDE00";)"},
        {"short unicode escape", R"(k = "\U00e";)"},
        {"unicode escape at the end", R"(k = "\U00)"},
        {"octal above 177", R"(k = "\377";)"},
        {"raw NUL", std::string("k = \"a\0b\";", 10)},
        {"array value", "k = (a, b);"},
        {"dictionary value", "k = { a = b; };"},
        {"data value", "k = <0001>;"},
        {"unclosed braces", "{ a = b;"},
        {"text after the braces", "{ a = b; } c = d;"},
        {"stray closing brace", "a = b; }"},
        {"character not allowed unquoted", "a = b@c;"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const auto parsed = StringsFile::parse(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().domain, kPropertyListErrorDomain);
        EXPECT_EQ(parsed.error().code, static_cast<int>(PropertyListErrorCode::Corrupt));
    }
}

TEST(StringsFileTest, ErrorNamesTheLine) {
    const auto parsed = StringsFile::parse("a = b;\nc = d;\ne = \"f\n");
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().failureReason.find("line 3"), std::string::npos)
        << parsed.error().failureReason;
}

// Each prefix of lengths 0 through 9 is copied into a heap buffer of exactly that size, so any
// read past the end leaves the allocation. Only the empty prefix parses, because every nonempty
// proper prefix is an unfinished entry.
TEST(StringsFileTest, NeverReadsPastTheGivenText) {
    // The view ends inside a longer buffer; what lies beyond must not be read.
    const std::string buffer = "k = \"abc\";";
    for (std::size_t length = 0; length < buffer.size(); ++length) {
        SCOPED_TRACE(length);
        const auto prefix = std::make_unique<char[]>(length);
        std::copy_n(buffer.data(), length, prefix.get());
        const auto parsed = StringsFile::parse(std::string_view(prefix.get(), length));
        EXPECT_EQ(parsed.ok(), length == 0);
    }
}

} // namespace
} // namespace tarvo
