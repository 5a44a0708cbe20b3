/*
 * Tests the line-level reading of smb.conf text. Content is split on newlines into logical lines,
 * joining pieces that end in a backslash, and each logical line remembers which raw pieces it came
 * from. Single lines are then read for path, netbios name and include values, share stanza
 * headers, comment and logging tests, and any parameter named the way Samba names it.
 */
#include "tool/sharing/SmbConfLine.h"

#include <gtest/gtest.h>

namespace tarvo::tool {
namespace {

using Lines = std::vector<std::string>;

TEST(SmbConfLine, JoinsContinuationsAndLetCommentsEndThem) {
    struct Case {
        const char* name;
        std::string content;
        Lines lines;
    };
    // A backslash directly before the newline joins the next piece and is dropped, with no space
    // added; a following comment line, a backslash inside a comment, or a blank after the
    // backslash stops the join and keeps the backslash.
    const Case cases[] = {
        {"three pieces, two continued", "a = 1 \\\n2 \\\n3", {"a = 1 2 3"}},
        {"a comment ends a continuation", "a = \\\n# note\nb = 2", {"a = \\", "# note", "b = 2"}},
        {"a semicolon comment too", "a = \\\n ; note\nb", {"a = \\", " ; note", "b"}},
        {"a blank after the backslash", "a = 1\\ \nb = 2", {"a = 1\\ ", "b = 2"}},
        {"a continued comment is not joined", "# x \\\ny", {"# x \\", "y"}},
        {"blank lines and no trimming", "  a\n\n\tb  ", {"  a", "", "\tb  "}},
        {"a final newline gives an empty line", "a\n", {"a", ""}},
        {"only \\n separates", "a\r\nb", {"a\r", "b"}},
        {"a continuation at the end", "a \\", {"a \\"}},
        {"an empty text", "", {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SmbConfLine::linesFromContent(c.content), c.lines) << c.name;
    }
}

TEST(SmbConfLine, LogicalLinesRememberTheirPieces) {
    // Five raw pieces give four logical lines; the continued line starts at piece 1 and spans
    // pieces 1 and 2, so the lines after it start at pieces 3 and 4.
    auto lines = SmbConfLine::logicalLines("[global]\na = \\\n  1\n# c\nb");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].firstPiece, 1u);
    EXPECT_EQ(lines[1].pieceCount, 2u);
    EXPECT_EQ(lines[2].firstPiece, 3u);
    EXPECT_EQ(lines[3].firstPiece, 4u);
}

TEST(SmbConfLine, PathNetbiosAndIncludeLines) {
    using Reader = std::optional<std::string> (*)(std::string_view);
    struct Case {
        Reader read;
        const char* line;
        std::optional<std::string> value;
    };
    // The key matches in any case and the blanks around "=" and after the value are dropped; an
    // empty value gives "" rather than nothing, and a longer key, a comment or another word before
    // the key gives nothing.
    const Case cases[] = {
        {SmbConfLine::path, "Path  =  /srv/My Music  \t", "/srv/My Music"},
        {SmbConfLine::path, "\t path=/a", "/a"},
        {SmbConfLine::path, "PATH = ", ""},
        {SmbConfLine::path, "pathname = /a", std::nullopt},
        {SmbConfLine::path, "paths = /a", std::nullopt},
        {SmbConfLine::path, "# path = /a", std::nullopt},
        {SmbConfLine::path, "comment path = /a", std::nullopt},
        {SmbConfLine::netbiosName, "netbios name = KITCHEN", "KITCHEN"},
        {SmbConfLine::netbiosName, "NetBIOS   Name=kitchen ", "kitchen"},
        {SmbConfLine::netbiosName, "netbios aliases = x", std::nullopt},
        {SmbConfLine::includePath, "include = /etc/samba/extra.conf", "/etc/samba/extra.conf"},
        {SmbConfLine::includePath, "  Include=/x", "/x"},
        {SmbConfLine::includePath, "includes = /x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(c.line), c.value) << c.line;
    }
}

TEST(SmbConfLine, StanzaHeaders) {
    struct Case {
        const char* line;
        std::optional<std::string> name;
    };
    // The header must start in the first column and hold at least two characters; the name runs to
    // the last "]", so "[a]b]" gives "a]b", and text after the bracket is allowed.
    const Case cases[] = {
        {"[Music]", "Music"},       {"[ab]", "ab"},
        {"[a]", std::nullopt},      {"[]", std::nullopt},
        {" [Music]", std::nullopt}, {"[a]b]", "a]b"},
        {"[Music", std::nullopt},   {"[My Music] ; x", "My Music"},
        {"Music]", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SmbConfLine::shareName(c.line), c.name) << c.line;
    }
}

TEST(SmbConfLine, BooleanLineTests) {
    using LineTest = bool (*)(std::string_view);
    struct Case {
        LineTest test;
        const char* line;
        bool expected;
    };
    // Comments may start after blanks and an empty line is blank but not a comment; the coding
    // test wants exactly utf8.
    const Case cases[] = {
        {SmbConfLine::isComment, "# x", true},
        {SmbConfLine::isComment, " \t; x", true},
        {SmbConfLine::isComment, "a # x", false},
        {SmbConfLine::isComment, "", false},
        {SmbConfLine::isBlankOrComment, " \t", true},
        {SmbConfLine::isBlankOrComment, "", true},
        {SmbConfLine::isBlankOrComment, "a", false},
        {SmbConfLine::isCodingSystemUTF8, "coding system = utf8", true},
        {SmbConfLine::isCodingSystemUTF8, "  Coding System=UTF8", true},
        {SmbConfLine::isCodingSystemUTF8, "coding system = utf8-mac", false},
        {SmbConfLine::isCodingSystemUTF8, "coding system = utf8 -MAC", false},
        {SmbConfLine::isCodingSystemUTF8, "coding system = latin1", false},
        {SmbConfLine::commentContainsTarvo, "comment = Used by Tarvo Audiants", true},
        {SmbConfLine::commentContainsTarvo, "\tCOMMENT = used BY tarvo", true},
        {SmbConfLine::commentContainsTarvo, "comment=Used by Tarvo", false},
        {SmbConfLine::commentContainsTarvo, "comment = Music Used by Tarvo", false},
        {SmbConfLine::isLoggingLine, "# TEMPORARILY added by Tarvo for debugging", true},
        {SmbConfLine::isLoggingLine, "log level = 3", true},
        {SmbConfLine::isLoggingLine, " log level = 3", false},
        {SmbConfLine::isLoggingLine, "Log level = 3", false},
        {SmbConfLine::isLoggingLine, "log file = /tmp/TarvoSamba-%d.log", true},
        {SmbConfLine::isLoggingLine, "max log size = 50000", true},
        {SmbConfLine::isLoggingLine, "max log size = 5000", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.test(c.line), c.expected) << c.line;
    }
}

TEST(SmbConfLine, ParametersAsSambaNamesThem) {
    // Underscores and blanks in the parameter name are ignored along with case, while commented
    // lines and longer names such as "ntlm auth level" do not match.
    EXPECT_EQ(SmbConfLine::parameter("   NTLM_Auth = yes ", "ntlm auth"), "yes");
    EXPECT_EQ(SmbConfLine::parameter("ntlmauth=no", "ntlm auth"), "no");
    EXPECT_EQ(SmbConfLine::parameter("# ntlm auth = no", "ntlm auth"), std::nullopt);
    EXPECT_EQ(SmbConfLine::parameter("ntlm auth level = 2", "ntlm auth"), std::nullopt);
}

} // namespace
} // namespace tarvo::tool
