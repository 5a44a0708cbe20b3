// The pure parsers of the request cycle, as tables: Range headers, query
// parameters, and the mapping of URIs under a document root.

#include <gtest/gtest.h>

#include "http/DocumentRootPath.h"
#include "http/QueryParameters.h"
#include "http/RangeHeaderParser.h"

namespace tarvo {
namespace {

// One row of the table. DDRange pairs read as {start, length}, as in "bytes=0-499" over 10000
// giving {0, 500}. Null ranges mean the header is ignored, which differs from an empty list.
struct RangeCase {
    const char* header;
    std::uint64_t length;
    // Null: the header is ignored.
    std::optional<std::vector<DDRange>> ranges;
};

// Suffix ranges count back from the end ("-500" of 10000 gives {9500, 500}), and ends past the
// length are clipped ("9500-20000" gives {9500, 500}). Results come out sorted by start, so
// "-1,0-0" equals "0-0,-1". Overlapping sets ("0-499,400-999") or contained ones ("5-9,0-9") give
// an empty list, while adjacent ranges stay separate.
TEST(RangeHeaderParserTest, Table) {
    using V = std::vector<DDRange>;
    // A bad item stops the parse: items before it are kept ("0-99,abc" gives {0, 100}), and a bad
    // first item gives an empty list. A wrong unit or a missing "=" gives null. A lone "7" is one
    // byte. A start at or past the length, "-0", a zero length and a start of 2^64 all give an
    // empty list. An end of 2^64-1 clips to the length, and stray "+" or trailing letters around
    // the numbers are accepted.
    const RangeCase cases[] = {
        {"bytes=0-499", 10000, V{{0, 500}}},
        {"bytes=-500", 10000, V{{9500, 500}}},
        {"bytes=9500-20000", 10000, V{{9500, 500}}},
        {"bytes=0-0,-1", 10000, V{{0, 1}, {9999, 1}}},
        {"bytes=-1,0-0", 10000, V{{0, 1}, {9999, 1}}},
        {"bytes=0-499,400-999", 10000, V{}},
        {"bytes=0-499,500-999", 10000, V{{0, 500}, {500, 500}}},
        {"bytes=5-9,0-9", 10000, V{}},
        {"bytes=20000-", 10000, V{}},
        {"bytes=0-99,abc", 10000, V{{0, 100}}},
        {"bytes=abc,0-99", 10000, V{}},
        {"bytes=0-99,abc,200-299", 10000, V{{0, 100}}},
        {"items=0-5", 10000, std::nullopt},
        {"bytes", 10000, std::nullopt},
        {"bytes:0-5", 10000, std::nullopt},
        {" Bytes = 1-2 , 4-5 ", 10000, V{{1, 2}, {4, 2}}},
        {"bytes=7", 10000, V{{7, 1}}},
        {"bytes=10000", 10000, V{}},
        {"bytes=5-4", 10000, V{}},
        {"bytes=-10000", 10000, V{{0, 10000}}},
        {"bytes=-10001", 10000, V{}},
        {"bytes=-0", 10000, V{}},
        {"bytes=0-", 0, V{}},
        {"bytes=-5", 0, V{}},
        {"bytes=-", 10000, V{}},
        {"bytes=", 10000, V{}},
        {"bytes=0-18446744073709551615", 10, V{{0, 10}}},
        {"bytes=18446744073709551616-", 10, V{}},
        {"bytes=--5", 10, V{}},
        {"bytes=+3-+4", 10, V{{3, 2}}},
        {"bytes=3x-4y", 10, V{{3, 2}}},
    };
    for (const RangeCase& c : cases) {
        // Labels each failure with its header, since the loop has no other way to tell which row
        // failed.
        SCOPED_TRACE(c.header);
        EXPECT_EQ(RangeHeaderParser::parse(c.header, c.length), c.ranges);
    }
}

TEST(QueryParametersTest, Table) {
    using M = QueryParameterMap;
    // Empty pieces, pieces without "=" and pieces with an empty name are dropped, and a repeated
    // name keeps its last value. Only the first "=" splits a pair. Percent escapes are decoded but
    // "+" stays literal ("%41%42+c" gives "AB+c"). A name that fails to decode drops its pair,
    // while a value that fails is kept as null; a lone %e9 fails but %C3%A9 gives its two bytes.
    const std::pair<const char*, M> cases[] = {
        {"a=1&b=2", M{{"a", "1"}, {"b", "2"}}},
        {"", M{}},
        {"&&a=1&", M{{"a", "1"}}},
        {"novalue&a=", M{{"a", ""}}},
        {"=x&b=y", M{{"b", "y"}}},
        {"a=1&a=2", M{{"a", "2"}}},
        {"a=b=c", M{{"a", "b=c"}}},
        {"sp%20ace=%41%42+c", M{{"sp ace", "AB+c"}}},
        {"bad%zz=1&ok=2", M{{"ok", "2"}}},
        {"v=%zz&w=%", M{{"v", std::nullopt}, {"w", std::nullopt}}},
        {"v=%e9", M{{"v", std::nullopt}}},
        {"v=%C3%A9", M{{"v", "\xC3\xA9"}}},
        {"%00=nul", M{{std::string(1, '\0'), "nul"}}},
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(query);
        EXPECT_EQ(QueryParameters::parse(query), expected);
    }
}

// expected holds either the resulting file path or the failure resolve should report.
struct MappingCase {
    const char* uri;
    const char* root;
    std::variant<std::string, DocumentRootPath::Failure> expected;
};

TEST(DocumentRootPathTest, StandardizeTable) {
    // Repeated slashes collapse, "." is dropped and ".." removes one step. Absolute paths stop at
    // "/" ("/../../a" gives "/a"), while relative ones keep the leading ".." that cannot be
    // removed ("a/../.." gives ".."). An empty result becomes ".".
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/../c/./d/", "/a/c/d"},
        {"//a///b", "/a/b"},
        {"/..", "/"},
        {"/../../a", "/a"},
        {"/a/..", "/"},
        {"", "."},
        {".", "."},
        {"a/..", "."},
        {"a/../..", ".."},
        {"../a/../b", "../b"},
        {"../../a/b/../..", "../.."},
        {"a/b/c/../../d", "a/d"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(DocumentRootPath::standardize(path), expected) << path;
    }
}

TEST(DocumentRootPathTest, Table) {
    using F = DocumentRootPath::Failure;
    const MappingCase cases[] = {
        {"/a/b.mp3", "/srv/music", std::string("/srv/music/a/b.mp3")},
        {"/", "/srv/music", std::string("/srv/music/")},
        {"", "/srv/music", std::string("/srv/music/")},
        {"/a%20b/c?x=1#frag", "/srv/music", std::string("/srv/music/a b/c")},
        {"/a/./b/../c", "/srv/music", std::string("/srv/music/a/c")},
        {"//a///b", "/srv/music", std::string("/srv/music/b")},
        {"http://host/a/b", "/srv/music", std::string("/srv/music/a/b")},
        {"a/b", "/srv/music", std::string("/srv/music/a/b")},
        {"/../etc/passwd", "/srv/music", F::OutsideRoot},
        {"/a/../../music2/x", "/srv/music", F::OutsideRoot},
        {"/%2e%2e/etc/passwd", "/srv/music", F::OutsideRoot},
        {"/..%2F..%2Fetc", "/srv/music", F::OutsideRoot},
        {"/a/..", "/srv/music", F::OutsideRoot},
        {"/x", "/", std::string("/x")},
        {"/x", "/srv/music/", std::string("/srv/music/x")},
        {"/../music2/x", "/srv/music", F::OutsideRoot},
        {"/%ff", "/srv/music", F::InvalidURI},
        {"/a b", "/srv/music", F::InvalidURI},
        {"/x", "", F::InvalidRoot},
        {"/x", "relative/root", F::InvalidRoot},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(std::string(c.uri) + " under " + c.root);
        // Labels each failure with both the URI and the root.
        EXPECT_EQ(DocumentRootPath::resolve(c.uri, std::string(c.root)), c.expected);
    }
    // A missing root is NoRoot, distinct from the empty root that gives InvalidRoot.
    EXPECT_EQ(DocumentRootPath::resolve("/x", std::nullopt),
              (std::variant<std::string, F>(F::NoRoot)));
}

// Plain absolute paths skip the general URI parse; they must decode exactly
// as it would, and anything else must still go through it.
TEST(DocumentRootPathTest, DecodesPlainPathsAsTheGeneralParseDoes) {
    // decodedPath decodes but does not standardize ("/a/./../b" stays as is). An escaped slash
    // becomes a real one and %00 stays as a NUL byte. A bad escape, a raw space or a quote gives
    // null. "//host/x" loses its host, and a query is cut off but a bad escape inside it still
    // fails.
    const struct {
        const char* uri;
        std::optional<std::string> expected;
    } cases[] = {
        {"/", "/"},
        {"/a//b/", "/a//b/"},
        {"/a;b=c,d/e:f@g!$&'()*+~", "/a;b=c,d/e:f@g!$&'()*+~"},
        {"/%41%2f%C3%A9", "/A/\xc3\xa9"},
        {"/a/./../b", "/a/./../b"},
        {"/a%00b", std::string("/a\0b", 4)},
        {"/%ff", std::nullopt},
        {"/%4", std::nullopt},
        {"/%zz", std::nullopt},
        {"/a b", std::nullopt},
        {"/a\"b", std::nullopt},
        {"//host/x", "/x"},
        {"/a?b=%zz", std::nullopt},
        {"/a?b=1#c", "/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DocumentRootPath::decodedPath(c.uri), c.expected) << c.uri;
    }
    // resolveDecoded takes already decoded text, so a space that resolve refuses is accepted here
    // and ".." still applies ("/a b/../c" gives "/srv/c"). A NUL byte in the text is refused as
    // InvalidURI.
    EXPECT_EQ(DocumentRootPath::resolveDecoded("/a b/../c", std::string("/srv")),
              (std::variant<std::string, DocumentRootPath::Failure>(std::string("/srv/c"))));
    EXPECT_EQ(DocumentRootPath::resolveDecoded(std::string_view("/a\0", 3), std::string("/srv")),
              (std::variant<std::string, DocumentRootPath::Failure>(
                  DocumentRootPath::Failure::InvalidURI)));
}

} // namespace
} // namespace tarvo
