/*
 * Checks HTTPMessage in three roles: building a request head from bytes, serialising responses and
 * requests, and splitting a request target into path and query. The table from validHeads drives
 * two tests. One feeds a head a line per call; the other feeds it in one call and then byte by
 * byte. expectParsed applies the same checks to every result. Malformed heads must be refused and
 * stay refused, and header values set on a message have their control characters turned into
 * blanks.
 */
#include "http/HTTPMessage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

struct HeaderExpectation {
    std::string name;
    std::string value;
};

// A well-formed head: the lines are fed in order, then the parsed method, target, version and the
// complete list of expected header fields are checked.
struct ValidHead {
    std::string label;
    std::vector<std::string> lines;
    std::string method;
    std::string target;
    std::string version;
    std::vector<HeaderExpectation> headers;
};

const std::vector<ValidHead>& validHeads() {
    // Built once on first use and shared by both tests that read it.
    static const std::vector<ValidHead> heads = {
        {"simple GET",
         {"GET / HTTP/1.1\r\n", "Host: example\r\n", "\r\n"},
         "GET",
         "/",
         "HTTP/1.1",
         {{"Host", "example"}}},
        {"no headers", {"HEAD /a/b.mp3 HTTP/1.0\r\n", "\r\n"}, "HEAD", "/a/b.mp3", "HTTP/1.0", {}},
        {"method case kept and extension token",
         {"get /x HTTP/1.1\r\n", "\r\n"},
         "get",
         "/x",
         "HTTP/1.1",
         {}},
        {"query and escapes",
         {"GET /Music/a%20b.mp3?x=1&y=%2F HTTP/1.1\r\n", "Range: bytes=0-99\r\n", "\r\n"},
         "GET",
         "/Music/a%20b.mp3?x=1&y=%2F",
         "HTTP/1.1",
         {{"range", "bytes=0-99"}}},
        {"white space around values is dropped",
         {"GET / HTTP/1.1\r\n", "Connection: \t keep-alive \t\r\n", "X-Empty:\r\n", "\r\n"},
         "GET",
         "/",
         "HTTP/1.1",
         {{"Connection", "keep-alive"}, {"x-empty", ""}}},
        {"repeated header joined",
         {"GET / HTTP/1.1\r\n", "Accept: a\r\n", "accept: b\r\n", "\r\n"},
         "GET",
         "/",
         "HTTP/1.1",
         {{"Accept", "a, b"}}},
        {"empty repeats add nothing",
         {"GET / HTTP/1.1\r\n", "Accept: \r\n", "Accept: a\r\n", "accept:\r\n", "\r\n"},
         "GET",
         "/",
         "HTTP/1.1",
         {{"Accept", "a"}}},
        {"empty lines before the request line are skipped",
         {"\r\n", "GET / HTTP/1.1\r\n", "\r\n"},
         "GET",
         "/",
         "HTTP/1.1",
         {}},
        {"bytes of 0x80 and up in target and value",
         {"GET /caf\xC3\xA9 HTTP/1.1\r\n", "X-Name: caf\xC3\xA9\r\n", "\r\n"},
         "GET",
         "/caf\xC3\xA9",
         "HTTP/1.1",
         {{"X-NAME", "caf\xC3\xA9"}}},
        {"other versions parse (the connection answers 505)",
         {"GET * HTTP/2.0\r\n", "\r\n"},
         "GET",
         "*",
         "HTTP/2.0",
         {}},
        {"colon and symbols in values",
         {"GET / HTTP/1.1\r\n", "Authorization: Token a:b=c/d+e\r\n", "\r\n"},
         "GET",
         "/",
         "HTTP/1.1",
         {{"AUTHORIZATION", "Token a:b=c/d+e"}}},
    };
    return heads;
}

void expectParsed(const HTTPMessage& message, const ValidHead& head) {
    // A failing ASSERT here returns only from this helper, so the calling loop goes on to the next
    // head.
    ASSERT_TRUE(message.isHeaderComplete()) << head.label;
    EXPECT_EQ(message.method(), head.method) << head.label;
    ASSERT_TRUE(message.url().has_value()) << head.label;
    EXPECT_EQ(message.url()->relativeString(), head.target) << head.label;
    EXPECT_EQ(message.version(), head.version) << head.label;
    for (const auto& header : head.headers) {
        EXPECT_EQ(message.headerField(header.name), header.value)
            << head.label << ": " << header.name;
    }
    // Field counts must match exactly, so repeated names must merge into one field: two Accept
    // lines count as 1.
    EXPECT_EQ(message.headerFields().size(), head.headers.size()) << head.label;
}

TEST(HTTPMessageParsing, ValidHeadsOneLinePerCallCompleteOnlyAfterTheEmptyLine) {
    for (const auto& head : validHeads()) {
        auto message = HTTPMessage::createEmptyRequest();
        for (std::size_t i = 0; i < head.lines.size(); ++i) {
            // Method and url stay empty until the final empty line, so a partial head exposes
            // nothing.
            EXPECT_FALSE(message.isHeaderComplete()) << head.label << " before line " << i;
            EXPECT_FALSE(message.method().has_value()) << head.label;
            EXPECT_FALSE(message.url().has_value()) << head.label;
            ASSERT_TRUE(message.appendData(head.lines[i])) << head.label << " line " << i;
        }
        expectParsed(message, head);
    }
}

TEST(HTTPMessageParsing, ValidHeadsParseWhateverTheSplit) {
    for (const auto& head : validHeads()) {
        std::string whole;
        for (const auto& line : head.lines) {
            whole += line;
        }
        auto atOnce = HTTPMessage::createEmptyRequest();
        ASSERT_TRUE(atOnce.appendData(whole)) << head.label;
        expectParsed(atOnce, head);

        // Feeding one byte per call splits every CRLF across two calls, so the parser must hold
        // partial lines between calls.
        auto byteByByte = HTTPMessage::createEmptyRequest();
        for (const char c : whole) {
            ASSERT_TRUE(byteByByte.appendData(std::string_view(&c, 1))) << head.label;
        }
        expectParsed(byteByByte, head);
    }
}

struct InvalidHead {
    std::string label;
    std::vector<std::string> lines;
};

// Duplicate Content-Length and Host lines are refused, although other repeated names are joined.
TEST(HTTPMessageParsing, RejectsWhatCannotBeAValidRequest) {
    const std::vector<InvalidHead> heads = {
        {"obs-fold with a blank", {"GET / HTTP/1.1\r\n", "X-A: 1\r\n", " continued\r\n"}},
        {"obs-fold with a tab", {"GET / HTTP/1.1\r\n", "X-A: 1\r\n", "\tcontinued\r\n"}},
        {"bare CR in a header", {"GET / HTTP/1.1\r\n", "X-A: 1\r2\r\n"}},
        {"bare CR in the request line", {"GET /\r HTTP/1.1\r\n"}},
        {"bare LF line end", {"GET / HTTP/1.1\n"}},
        {"bare LF inside the head", {"GET / HTTP/1.1\r\n", "X-A: 1\nX-B: 2\r\n"}},
        {"missing colon", {"GET / HTTP/1.1\r\n", "Host example\r\n"}},
        {"empty header name", {"GET / HTTP/1.1\r\n", ": value\r\n"}},
        {"blank before the colon", {"GET / HTTP/1.1\r\n", "Host : example\r\n"}},
        {"name that is not a token", {"GET / HTTP/1.1\r\n", "Ho(st): example\r\n"}},
        {"NUL in a value", {"GET / HTTP/1.1\r\n", std::string("X-A: a\0b\r\n", 10)}},
        {"escape in a value", {"GET / HTTP/1.1\r\n", "X-A: a\x1b[0m\r\n"}},
        {"DEL in a value", {"GET / HTTP/1.1\r\n", "X-A: a\x7f\r\n"}},
        {"control character in the target", {"GET /a\x01 HTTP/1.1\r\n"}},
        {"tab in the target", {"GET /a\tb HTTP/1.1\r\n"}},
        {"blank in the target", {"GET /a b HTTP/1.1\r\n"}},
        {"two blanks after the method", {"GET  / HTTP/1.1\r\n"}},
        {"trailing blank", {"GET / HTTP/1.1 \r\n"}},
        {"empty method", {" / HTTP/1.1\r\n"}},
        {"method that is not a token", {"G@T / HTTP/1.1\r\n"}},
        {"missing target", {"GET HTTP/1.1\r\n"}},
        {"missing version", {"GET /\r\n"}},
        {"lower-case version", {"GET / http/1.1\r\n"}},
        {"version with two digits", {"GET / HTTP/1.10\r\n"}},
        {"version without minor", {"GET / HTTP/1\r\n"}},
        {"version with letters", {"GET / HTTP/x.y\r\n"}},
        {"a header before any request line", {"Host: example\r\n"}},
        {"second Content-Length",
         {"GET / HTTP/1.1\r\n", "Content-Length: 0\r\n", "content-length: 5\r\n"}},
        {"second Host", {"GET / HTTP/1.1\r\n", "Host: a\r\n", "HOST: b\r\n"}},
    };
    for (const auto& head : heads) {
        auto message = HTTPMessage::createEmptyRequest();
        bool accepted = true;
        // Feeding stops at the first refused line; later lines are never sent.
        for (const auto& line : head.lines) {
            accepted = message.appendData(line);
            if (!accepted) {
                break;
            }
        }
        EXPECT_FALSE(accepted) << head.label;
        // A rejected head stays rejected.
        EXPECT_FALSE(message.appendData("\r\n")) << head.label;
        // After a refusal the message has no method and never counts as complete.
        EXPECT_FALSE(message.isHeaderComplete()) << head.label;
        EXPECT_FALSE(message.method().has_value()) << head.label;
    }
}

TEST(HTTPMessageParsing, BytesAfterTheHeadBecomeTheBody) {
    auto message = HTTPMessage::createEmptyRequest();
    // Bytes after the empty line belong to the body: "abc" plus "\r\ndef" make the 7 bytes that
    // Content-Length declares, and the later CRLF is not read as head.
    ASSERT_TRUE(message.appendData("POST /x HTTP/1.1\r\nContent-Length: 7\r\n\r\nabc"));
    ASSERT_TRUE(message.isHeaderComplete());
    ASSERT_TRUE(message.appendData("\r\ndef"));
    EXPECT_EQ(std::string(message.body().begin(), message.body().end()), "abc\r\ndef");
}

TEST(HTTPMessageParsing, AnEndlessLineIsRejectedOnceTheHeadPassesItsBound) {
    auto message = HTTPMessage::createEmptyRequest();
    ASSERT_TRUE(message.appendData("GET /"));
    // At most 32 chunks of 64 KiB, 2 MiB in all, are sent; the head must be refused before they
    // run out, and the loop stops at that refusal.
    const std::string chunk(64 * 1024, 'a');
    bool accepted = true;
    for (int i = 0; i < 32 && accepted; ++i) {
        accepted = message.appendData(chunk);
    }
    EXPECT_FALSE(accepted);
}

TEST(HTTPMessageParsing, AppendingToAResponseIsRefused) {
    auto response = HTTPMessage::createResponse(200);
    // A response cannot take parsed bytes.
    EXPECT_FALSE(response.appendData("GET / HTTP/1.1\r\n"));
}

TEST(HTTPMessageHeaders, LookupIgnoresCaseAndSetReplaces) {
    auto message = HTTPMessage::createEmptyRequest();
    ASSERT_TRUE(message.appendData("GET / HTTP/1.1\r\nContent-Length: 42\r\n\r\n"));
    EXPECT_EQ(message.headerField("content-length"), "42");
    EXPECT_EQ(message.headerField("CONTENT-LENGTH"), "42");
    EXPECT_EQ(message.headerField("Content-Type"), std::nullopt);

    // Setting a name in another case replaces the value but keeps the first spelling,
    // "Content-Length", and adds no second field.
    message.setHeaderField("CONTENT-length", "7");
    EXPECT_EQ(message.headerField("Content-Length"), "7");
    ASSERT_EQ(message.headerFields().size(), 1u);
    EXPECT_EQ(message.headerFields()[0].first, "Content-Length");
    EXPECT_EQ(message.allHeaderFields(),
              (std::map<std::string, std::string>{{"Content-Length", "7"}}));
}

TEST(HTTPMessageSerialising, ResponseWireForm) {
    // A given reason text is used in place of the standard phrase.
    auto response = HTTPMessage::createResponse(401, "Token");
    EXPECT_EQ(response.messageData(), "HTTP/1.1 401 Token\r\n\r\n");

    auto partial = HTTPMessage::createResponse(206);
    partial.setHeaderField("Content-Length", "500");
    partial.setHeaderField("Content-Range", "bytes 0-499/10000");
    // Setting content-length again replaces its value in place, so the field keeps its first
    // spelling and its place before Content-Range.
    partial.setHeaderField("content-length", "501");
    EXPECT_EQ(partial.messageData(), "HTTP/1.1 206 Partial Content\r\n"
                                     "Content-Length: 501\r\n"
                                     "Content-Range: bytes 0-499/10000\r\n"
                                     "\r\n");
    EXPECT_EQ(partial.statusCode(), 206);

    // The given version starts the status line, and the body follows the empty line directly.
    auto withBody = HTTPMessage::createResponse(200, std::nullopt, "HTTP/1.0");
    withBody.setBody({'h', 'i'});
    EXPECT_EQ(withBody.messageData(), "HTTP/1.0 200 OK\r\n\r\nhi");
}

TEST(HTTPMessageSerialising, StandardReasonPhrases) {
    const std::vector<std::pair<int, std::string>> cases = {
        {200, "OK"},
        {206, "Partial Content"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {416, "Range Not Satisfiable"},
        {505, "HTTP Version Not Supported"},
    };
    for (const auto& [code, phrase] : cases) {
        EXPECT_EQ(HTTPMessage::createResponse(code).messageData(),
                  "HTTP/1.1 " + std::to_string(code) + " " + phrase + "\r\n\r\n");
    }
    // A code without a known phrase keeps the blank after the number and leaves the reason empty.
    EXPECT_EQ(HTTPMessage::createResponse(299).messageData(), "HTTP/1.1 299 \r\n\r\n");
}

TEST(HTTPMessageSerialising, LineBreaksInHeadersCannotSplitTheHead) {
    auto response = HTTPMessage::createResponse(200);
    response.setHeaderField("X-Name", "a\r\nSet-Cookie: b");
    // CR and LF each become a blank, so "Set-Cookie" stays inside X-Name's value as "a
    // Set-Cookie: b" and never forms a header line of its own.
    EXPECT_EQ(response.messageData(), "HTTP/1.1 200 OK\r\nX-Name: a  Set-Cookie: b\r\n\r\n");
}

TEST(HTTPMessageSerialising, EveryControlCharacterButTabBecomesABlankWherePlaced) {
    // Each control character at every place of values up to 17 bytes long,
    // where the check looks at eight bytes at a time and at a shorter tail.
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        // Codes 0 to 31 except tab, and 127, are blanked; codes 128 to 255 pass unchanged.
        const bool blanked = (code < 0x20 && c != '\t') || code == 0x7F;
        for (std::size_t length = 1; length <= 17; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string value(length, 'v');
                value[at] = c;
                auto response = HTTPMessage::createResponse(200);
                response.setHeaderField("X", value);
                std::string expected = value;
                if (blanked) {
                    expected[at] = ' ';
                }
                // Reading the field back shows the blanking is done when the value is set, not
                // only when the message is written out.
                ASSERT_EQ(*response.headerField("X"), expected)
                    << "code " << code << " at " << at << " of " << length;
            }
        }
    }
}

TEST(HTTPMessageSerialising, RequestBuiltFromParts) {
    // A request built from parts counts as complete at once, and its target's query can be read
    // before it is written out.
    auto request = HTTPMessage::createRequest("GET", "/a?b=c");
    request.setHeaderField("Host", "localhost");
    EXPECT_TRUE(request.isHeaderComplete());
    EXPECT_EQ(request.url()->query(), "b=c");
    EXPECT_EQ(request.messageData(), "GET /a?b=c HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

TEST(RequestTarget, PathAndQuery) {
    struct Case {
        std::string text;
        std::string path;
        std::optional<std::string> query;
    };
    // The fragment is cut first, so a '?' after '#' starts no query, and the query begins at the
    // first '?'. "/a?" gives an empty query, while "/" gives none.
    const std::vector<Case> cases = {
        {"/", "/", std::nullopt},        {"/a/b.mp3", "/a/b.mp3", std::nullopt},
        {"/a?x=1&y=2", "/a", "x=1&y=2"}, {"/a?", "/a", ""},
        {"/a?x=1?z", "/a", "x=1?z"},     {"/a#frag?x", "/a", std::nullopt},
        {"/a?x#frag", "/a", "x"},
    };
    for (const auto& c : cases) {
        const RequestTarget target(c.text);
        // relativeString returns the target text unchanged, fragment included.
        EXPECT_EQ(target.relativeString(), c.text);
        EXPECT_EQ(target.path(), c.path) << c.text;
        EXPECT_EQ(target.query(), c.query) << c.text;
    }
}

} // namespace
} // namespace tarvo
