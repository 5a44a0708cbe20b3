// Byte ranges through a real connection: single ranges, 416, ignored
// headers and multipart bodies.

#include <gtest/gtest.h>

#include "tests/http/HTTPTestServer.h"
#include "tests/http/RawHTTPClient.h"

namespace tarvo::test {
namespace {

// first and length select the expected body from the file. For a 416 both are 0, so the body and
// Content-Length must be empty and 0.
struct RangeCase {
    const char* range;
    int status;
    // Expected "Content-Range"; empty for none.
    const char* contentRange;
    std::size_t first;
    std::size_t length;
};

TEST(HTTPConnectionRangeTest, SingleRangesAndRefusals) {
    HTTPTestServer server;
    const std::string file = patternBytes(10000);
    server.writeFile("ten.bin", file);
    // "-500" is the last 500 bytes, and an end past the file is cut to 9999. "bytes=7" is the
    // single byte 7. Case and spaces do not matter, and a bad later spec like "abc" is dropped.
    // Overlapping or repeated ranges, starts past the end, suffixes longer than the file and
    // reversed ranges all get 416. Another unit or a missing '=' makes the header ignored, giving
    // 200 with the whole file.
    const RangeCase cases[] = {
        {"bytes=0-499", 206, "bytes 0-499/10000", 0, 500},
        {"bytes=-500", 206, "bytes 9500-9999/10000", 9500, 500},
        {"bytes=9500-20000", 206, "bytes 9500-9999/10000", 9500, 500},
        {"bytes=9990-", 206, "bytes 9990-9999/10000", 9990, 10},
        {"bytes=7", 206, "bytes 7-7/10000", 7, 1},
        {" BYTES = 10-19 ", 206, "bytes 10-19/10000", 10, 10},
        {"bytes=0-99,abc", 206, "bytes 0-99/10000", 0, 100},
        {"bytes=0-499,400-999", 416, "bytes */10000", 0, 0},
        {"bytes=0-0,0-0", 416, "bytes */10000", 0, 0},
        {"bytes=20000-", 416, "bytes */10000", 0, 0},
        {"bytes=-10001", 416, "bytes */10000", 0, 0},
        {"bytes=500-400", 416, "bytes */10000", 0, 0},
        // A suffix of nothing would never complete; it is refused.
        {"bytes=-0", 416, "bytes */10000", 0, 0},
        {"items=0-5", 200, "", 0, 10000},
        {"bytes 0-5", 200, "", 0, 10000},
    };
    // One connection serves every case, so each response must be framed exactly or the next read
    // goes wrong.
    RawHTTPClient client(server.port());
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.range);
        ASSERT_TRUE(
            client.send(requestHead("/ten.bin", std::string("Range: ") + c.range + "\r\n")));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->header("content-range"), c.contentRange);
        EXPECT_EQ(response->header("content-length"), std::to_string(c.length));
        EXPECT_EQ(response->body, file.substr(c.first, c.length));
        // Every response, including 200 and 416, advertises byte ranges.
        EXPECT_EQ(response->header("accept-ranges"), "bytes");
    }
}

TEST(HTTPConnectionRangeTest, LargeRangesOnOneConnectionAtTheWritePathsBoundaries) {
    HTTPTestServer server;
    // An odd size, so the last range ends at neither piece boundary.
    constexpr std::size_t kSize = 2 * 1024 * 1024 + 3;
    const std::string file = patternBytes(kSize);
    server.writeFile("big.bin", file);
    constexpr std::size_t kSmall = 64 * 1024;
    constexpr std::size_t kQueue = 512 * 1024;
    const std::pair<std::size_t, std::size_t> ranges[] = {
        {1, kSmall},                      // the most sent with the head
        {1, kSmall + 1},                  // the least sent on its own
        {1000, 200000},                   // a typical player's range
        {7, kQueue + 1},                  // more than one piece of the write queue
        {kSize - kSmall - 1, kSmall + 1}, // up to the last byte
        {0, kSize},                       // the whole file as a range
    };
    RawHTTPClient client(server.port());
    for (const auto& [first, length] : ranges) {
        // An inclusive end, e.g. {1, 65536} becomes "1-65536".
        const std::string range = std::to_string(first) + "-" + std::to_string(first + length - 1);
        SCOPED_TRACE(range);
        ASSERT_TRUE(client.send(requestHead("/big.bin", "Range: bytes=" + range + "\r\n")));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 206);
        EXPECT_EQ(response->header("content-range"),
                  "bytes " + range + "/" + std::to_string(kSize));
        EXPECT_EQ(response->header("content-length"), std::to_string(length));
        // EXPECT_TRUE reports a mismatch without printing both multi-megabyte strings.
        EXPECT_TRUE(response->body == file.substr(first, length));
    }
}

struct Part {
    std::string contentRange;
    std::string data;
};

// Splits a multipart body at its boundary; checks the framing on the way.
std::vector<Part> parseMultipart(const std::string& body, const std::string& boundary) {
    // Each part starts with CRLF, "--" and the boundary, then CRLF and headers up to a blank line,
    // then data up to the next delimiter. The delimiter followed by "--\r\n" must end the body
    // exactly.
    std::vector<Part> parts;
    const std::string delimiter = "\r\n--" + boundary;
    std::size_t position = 0;
    for (;;) {
        EXPECT_EQ(body.compare(position, delimiter.size(), delimiter), 0);
        position += delimiter.size();
        if (body.compare(position, 4, "--\r\n") == 0) {
            EXPECT_EQ(position + 4, body.size());
            return parts;
        }
        const std::size_t headEnd = body.find("\r\n\r\n", position);
        const std::size_t next = body.find(delimiter, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos) {
            ADD_FAILURE() << "malformed multipart body";
            return parts;
        }
        // Skips the CRLF after the delimiter. Content-Range has to be the part's first header.
        const std::string head = body.substr(position + 2, headEnd - position - 2);
        EXPECT_EQ(head.rfind("Content-Range: ", 0), 0u) << head;
        // 15 is the length of "Content-Range: ", leaving just the range.
        parts.push_back({head.substr(15), body.substr(headEnd + 4, next - headEnd - 4)});
        position = next;
    }
}

struct MultiCase {
    std::size_t fileSize;
    const char* range;
    std::vector<std::pair<std::size_t, std::size_t>> parts; // first byte, length
};

TEST(HTTPConnectionRangeTest, SeveralRangesMakeAMultipartBodyOrderedByStart) {
    HTTPTestServer server;
    // Parts come back ordered by start whatever the request order: "9000-9099,0-9,20-29" gives 0,
    // 20, 9000. Adjacent ranges such as 0-99 and 100-199 stay two parts.
    const MultiCase cases[] = {
        {10000, "bytes=0-0,-1", {{0, 1}, {9999, 1}}},
        {10000, "bytes=9000-9099,0-9,20-29", {{0, 10}, {20, 10}, {9000, 100}}},
        {10000, "bytes=0-99,100-199", {{0, 100}, {100, 100}}},
        // Parts larger than one piece, so that each part takes several writes.
        {3 * 1024 * 1024, "bytes=2000000-2999999,0-699999", {{0, 700000}, {2000000, 1000000}}},
    };
    RawHTTPClient client(server.port());
    for (const MultiCase& c : cases) {
        SCOPED_TRACE(c.range);
        const std::string file = patternBytes(c.fileSize);
        // Rewritten for each case, so each case's file size is the one announced in its
        // Content-Range.
        server.writeFile("f.bin", file);
        ASSERT_TRUE(client.send(requestHead("/f.bin", std::string("Range: ") + c.range + "\r\n")));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 206);
        EXPECT_FALSE(response->truncated);
        const std::string type = response->header("content-type");
        const std::string prefix = "multipart/byteranges; boundary=";
        ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
        // In a multipart body each part carries its own range, so the response head has none.
        EXPECT_EQ(response->header("content-range"), "");
        const auto parts = parseMultipart(response->body, type.substr(prefix.size()));
        ASSERT_EQ(parts.size(), c.parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto [first, length] = c.parts[i];
            EXPECT_EQ(parts[i].contentRange, "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(first + length - 1) + "/" +
                                                 std::to_string(c.fileSize));
            EXPECT_EQ(parts[i].data, file.substr(first, length));
        }
    }
}

TEST(HTTPConnectionRangeTest, HeadOfARangeRequestAnnouncesTheRangeWithoutABody) {
    HTTPTestServer server;
    server.writeFile("ten.bin", patternBytes(10000));
    RawHTTPClient client(server.port());
    ASSERT_TRUE(client.send(requestHead("/ten.bin", "Range: bytes=100-199\r\n", "HEAD")));
    const auto head = client.readResponse(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 206);
    // Announces the range's 100 bytes even though no body follows a HEAD.
    EXPECT_EQ(head->header("content-length"), "100");
    // The next response follows at once: no body bytes came in between.
    ASSERT_TRUE(client.send(requestHead("/ten.bin", "Range: bytes=0-1\r\n")));
    const auto next = client.readResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 206);
    EXPECT_EQ(next->body, patternBytes(2));
}

} // namespace
} // namespace tarvo::test
