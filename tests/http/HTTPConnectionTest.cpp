// The request cycle through real loopback sockets: head limits, framing
// checks, error replies, keep-alive and the document-root mapping.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/http/HTTPTestServer.h"
#include "tests/http/RawHTTPClient.h"

namespace tarvo::test {
namespace {

// Removes the first "Date: " line and its CRLF, so that two heads sent at different seconds can be
// compared byte for byte. A head without a Date line comes back unchanged.
std::string withoutDate(std::string head) {
    const std::size_t date = head.find("Date: ");
    if (date != std::string::npos) {
        head.erase(date, head.find("\r\n", date) + 2 - date);
    }
    return head;
}

// Builds count numbered header lines. For count 2 the result is "X-Line-0: 0\r\nX-Line-1: 1\r\n".
std::string headerLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "X-Line-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
    }
    return lines;
}

// GET and HEAD share one kept-alive connection. The HEAD reply is read with readResponse(true), as
// every HEAD reply in this file is, since its head announces 70000 bytes that never follow.
TEST(HTTPConnectionTest, HeadGivesTheHeadOfGetWithoutTheBody) {
    HTTPTestServer server;
    const std::string file = patternBytes(70000);
    server.writeFile("song.mp3", file);
    RawHTTPClient client(server.port());
    ASSERT_TRUE(client.send(requestHead("/song.mp3")));
    const auto get = client.readResponse();
    ASSERT_TRUE(client.send(requestHead("/song.mp3", "", "HEAD")));
    const auto head = client.readResponse(true);
    ASSERT_TRUE(get && head);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, file);
    EXPECT_FALSE(get->header("last-modified").empty());
    // Apart from Date, the HEAD head must match the GET head exactly, including Content-Length and
    // Last-Modified.
    EXPECT_EQ(withoutDate(head->head), withoutDate(get->head));
    EXPECT_EQ(head->header("content-length"), "70000");
    // Nothing but the next response follows the HEAD reply.
    ASSERT_TRUE(client.send(requestHead("/missing")));
    const auto next = client.readResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 404);
}

// One request sent on a fresh connection, the status it must draw, and whether the server must
// close the connection after replying.
struct ErrorCase {
    const char* name;
    std::string request;
    int status;
    bool closes;
};

// Covers refused methods and bodies (405, 400), an unsupported version (505), malformed heads,
// paths that climb out of the root (404, connection kept), and the closing rules of HTTP/1.0 and
// Connection: close.
TEST(HTTPConnectionTest, ErrorRepliesAndWhetherTheConnectionStays) {
    HTTPTestServer server;
    server.writeFile("a.txt", "hello");
    const ErrorCase cases[] = {
        {"POST with a length", requestHead("/a.txt", "Content-Length: 3\r\n", "POST") + "abc", 405,
         true},
        {"POST without a length", requestHead("/a.txt", "", "POST"), 400, true},
        {"POST with a bad length", requestHead("/a.txt", "Content-Length: x\r\n", "POST"), 400,
         true},
        {"PUT chunked", requestHead("/a.txt", "Transfer-Encoding: Chunked\r\n", "PUT"), 405, true},
        {"GET with Content-Length 5", requestHead("/a.txt", "Content-Length: 5\r\n"), 400, true},
        {"GET with a bad length", requestHead("/a.txt", "Content-Length: five\r\n"), 400, true},
        {"GET with Content-Length 0", requestHead("/a.txt", "Content-Length: 0\r\n"), 200, false},
        {"DELETE", requestHead("/a.txt", "", "DELETE"), 405, true},
        {"lower-case get", requestHead("/a.txt", "", "get"), 405, true},
        {"HTTP/1.2", requestHead("/a.txt", "", "GET", "HTTP/1.2"), 505, false},
        {"header without colon", "GET /a.txt HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", 400, true},
        {"folded header", "GET /a.txt HTTP/1.1\r\nHost: a\r\n  b\r\n\r\n", 400, true},
        {"control character", "GET /a.txt HTTP/1.1\r\nX: a\x01z\r\n\r\n", 400, true},
        {"WebSocket upgrade",
         requestHead("/a.txt", "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"), 404,
         false},
        {"outside the root", requestHead("/../etc/passwd"), 404, false},
        {"encoded climb", requestHead("/%2e%2e/%2E%2E/etc/passwd"), 404, false},
        {"HTTP/1.1 close", requestHead("/a.txt", "Connection: close\r\n"), 200, true},
        {"HTTP/1.0", requestHead("/a.txt", "", "GET", "HTTP/1.0"), 200, true},
        {"HTTP/1.0 keep-alive",
         requestHead("/a.txt", "Connection: keep-alive\r\n", "GET", "HTTP/1.0"), 200, false},
    };
    // Each case gets its own client, so a case that closes its connection cannot disturb the next
    // one.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawHTTPClient client(server.port());
        ASSERT_TRUE(client.send(c.request));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        // Error replies carry no body, and announce that as Content-Length 0.
        if (c.status >= 400) {
            EXPECT_EQ(response->header("content-length"), "0");
        }
        // A Connection: close header is expected only on error replies that close. "HTTP/1.1
        // close" closes after a 200 whose head must lack it, and the 505 case keeps the connection
        // without it.
        EXPECT_EQ(response->header("connection") == "close", c.closes && c.status >= 400);
        if (c.closes) {
            EXPECT_TRUE(client.waitForClose());
        } else {
            // A kept connection must still serve a plain GET for a.txt after the case's own reply.
            ASSERT_TRUE(client.send(requestHead("/a.txt")));
            const auto next = client.readResponse();
            ASSERT_TRUE(next);
            EXPECT_EQ(next->body, "hello");
        }
    }
}

// Each boundary pair differs by one: 98 against 99 added header lines, and values of 8185 against
// 8186 bytes. With "X: " and CRLF, those values make lines of 8190 and 8191 bytes.
TEST(HTTPConnectionTest, HeadLineLimits) {
    HTTPTestServer server;
    server.writeFile("a.txt", "hello");
    struct Case {
        const char* name;
        std::string request;
        bool answered;
    } cases[] = {
        {"99 header lines", requestHead("/a.txt", headerLines(98)), true},
        {"100 header lines", requestHead("/a.txt", headerLines(99)), false},
        {"a line of 8190 bytes", requestHead("/a.txt", "X: " + std::string(8185, 'a') + "\r\n"),
         true},
        {"a line of 8191 bytes", requestHead("/a.txt", "X: " + std::string(8186, 'a') + "\r\n"),
         false},
        {"a huge line", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHTTPClient client(server.port());
        // The result is not checked, since the server may close before a long request has been
        // sent in full.
        client.send(c.request);
        if (c.answered) {
            const auto response = client.readResponse();
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, 200);
        } else {
            // Past a limit the server closes without any reply, so no byte may arrive before the
            // close.
            std::string extra;
            EXPECT_TRUE(client.waitForClose(&extra));
            EXPECT_EQ(extra, "");
        }
    }
}

// Header lines keep coming and the head never ends. The loop stops after 1000 lines or at the
// first failed send.
TEST(HTTPConnectionTest, EndlessHeadersAreCutOffWithoutAReply) {
    HTTPTestServer server;
    RawHTTPClient client(server.port());
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\n"));
    // The server closes after 101 lines; later sends may fail, which is fine.
    for (int i = 0; i < 1000 && client.send("X-Endless: yes\r\n"); ++i) {
    }
    std::string extra;
    // Bytes received before the close are collected in extra, which must stay empty.
    EXPECT_TRUE(client.waitForClose(&extra));
    EXPECT_EQ(extra, "");
}

// A directory is served only through an index file, with or without a trailing slash. Percent
// escapes are decoded, the query and fragment are ignored, and ".." is resolved while the path
// stays under the root.
TEST(HTTPConnectionTest, DocumentRootMapping) {
    HTTPTestServer server;
    server.writeFile("empty.bin", "");
    server.writeFile("folder/inner.txt", "inner");
    server.writeFile("indexed/index.htm", "second");
    server.writeFile("indexed/sub/index.html", "first");
    server.writeFile("a b.txt", "spaced");
    struct Case {
        const char* target;
        int status;
        const char* body;
    } cases[] = {
        {"/empty.bin", 200, ""},       {"/folder", 404, ""},
        {"/folder/", 404, ""},         {"/folder/inner.txt", 200, "inner"},
        {"/indexed/", 200, "second"},  {"/indexed/sub", 200, "first"},
        {"/a%20b.txt", 200, "spaced"}, {"/folder/../folder/inner.txt?x=1#f", 200, "inner"},
        {"/missing.txt", 404, ""},     {"/../etc/passwd", 404, ""},
    };
    // One client serves every case, so each 404 reply must leave the connection open.
    RawHTTPClient client(server.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(client.send(requestHead(c.target)));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, c.body);
    }
}

// Five requests go out in one write. The 1.5 MB body in the middle must arrive whole before the
// 404, the bodiless HEAD reply and the last reply, whose Connection: close then ends the
// connection.
TEST(HTTPConnectionTest, PipelinedRequestsAreAnsweredInOrder) {
    HTTPTestServer server;
    const std::string big = patternBytes(1500000);
    server.writeFile("one.txt", "one");
    server.writeFile("big.bin", big);
    RawHTTPClient client(server.port());
    ASSERT_TRUE(client.send(requestHead("/one.txt") + requestHead("/big.bin") +
                            requestHead("/missing") + requestHead("/one.txt", "", "HEAD") +
                            requestHead("/one.txt", "Connection: close\r\n")));
    const auto first = client.readResponse();
    const auto second = client.readResponse();
    const auto third = client.readResponse();
    const auto fourth = client.readResponse(true);
    const auto fifth = client.readResponse();
    ASSERT_TRUE(first && second && third && fourth && fifth);
    EXPECT_EQ(first->body, "one");
    EXPECT_EQ(second->body, big);
    EXPECT_EQ(third->status, 404);
    EXPECT_EQ(fourth->header("content-length"), "3");
    EXPECT_EQ(fifth->body, "one");
    EXPECT_TRUE(client.waitForClose());
}

TEST(HTTPConnectionTest, ASlowReaderGetsTheWholeBody) {
    HTTPTestServer server;
    // 4 MiB plus 17 bytes, so the body does not end on a 64 KiB read boundary.
    const std::string file = patternBytes(4 * 1024 * 1024 + 17);
    server.writeFile("large.flac", file);
    RawHTTPClient client(server.port(), 16 * 1024);
    ASSERT_TRUE(client.send(requestHead("/large.flac")));
    const auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("content-length"), std::to_string(file.size()));
    std::string body;
    // Reads at most 65536 bytes, or whatever remains, and pauses 2 ms every eight reads so the
    // reader stays slower than the sender. An empty read or the 100000-read cap ends the loop.
    for (int i = 0; i < 100000 && body.size() < file.size(); ++i) {
        const std::string piece =
            client.readBytes(std::min<std::size_t>(65536, file.size() - body.size()));
        if (piece.empty()) {
            break;
        }
        body += piece;
        if (i % 8 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_EQ(body.size(), file.size());
    // Wrapping the comparison in EXPECT_TRUE keeps gtest from printing two 4 MiB strings on
    // failure.
    EXPECT_TRUE(body == file);
}

// Five clients read only the head of an 8 MiB file and then close. waitUntil polls until the
// server has dropped all of those connections.
TEST(HTTPConnectionTest, ClientsThatLeaveMidBodyAreForgotten) {
    HTTPTestServer server;
    server.writeFile("large.bin", patternBytes(8 * 1024 * 1024));
    for (int i = 0; i < 5; ++i) {
        RawHTTPClient client(server.port(), 8 * 1024);
        ASSERT_TRUE(client.send(requestHead("/large.bin")));
        ASSERT_TRUE(client.readHead());
    }
    EXPECT_TRUE(waitUntil([&] { return server.server()->numberOfHTTPConnections() == 0; }));
}

} // namespace
} // namespace tarvo::test
