// What subclasses build on: their own responses (chunked, delayed, late
// data), the authentication hooks, query parameters, and a file that
// shrinks between the head and the body.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "http/HTTPConnection.h"
#include "http/HTTPFileResponse.h"
#include "tests/http/HTTPTestServer.h"
#include "tests/http/RawHTTPClient.h"

namespace tarvo::test {
namespace {

// Hands out queued pieces; an empty queue means "nothing available now".
class ScriptedResponse : public HTTPResponse {
public:
    // The content length is the sum of all pieces, known before any piece is released. For
    // {"early", "late"} that is 9.
    ScriptedResponse(std::vector<std::string> pieces, bool chunked, bool delayed)
        : pieces_(std::move(pieces)), chunked_(chunked), delayed_(delayed) {
        for (const auto& piece : pieces_) {
            length_ += piece.size();
        }
    }

    std::uint64_t contentLength() const override { return length_; }
    std::uint64_t offset() const override { return offset_; }
    void setOffset(std::uint64_t offset) override { offset_ = offset; }
    // Returns empty while no released piece remains. Otherwise it returns up to `length` bytes
    // from the front of the current piece, never crossing into the next one, so a 700000-byte
    // piece is handed out over several calls.
    net::SocketData readDataOfLength(std::size_t length) override {
        std::lock_guard lock(mutex_);
        if (next_ >= released_) {
            return {};
        }
        std::string& piece = pieces_[next_];
        const std::string out = piece.substr(0, length);
        piece.erase(0, out.size());
        if (piece.empty()) {
            ++next_;
        }
        offset_ += out.size();
        return net::SocketData::copyOf(out);
    }
    // Counts every piece, released or not, so an empty read while waiting for a release does not
    // end the response.
    bool isDone() const override {
        std::lock_guard lock(mutex_);
        return next_ == pieces_.size();
    }
    // delayed_ is atomic because release clears it on the test thread while the connection reads
    // it on its own.
    bool delayResponseHeaders() const override { return delayed_.load(); }
    bool isChunked() const override { return chunked_; }
    HTTPHeaderMap httpHeaders() const override { return {{"X-Scripted", "yes"}}; }

    // Makes every piece readable without notifying the connection, for a response built before the
    // connection asks for data.
    void releaseAllNow() {
        std::lock_guard lock(mutex_);
        released_ = pieces_.size();
    }

    // Makes `count` more pieces available and tells the connection, from
    // the calling thread.
    void release(std::size_t count, HTTPConnection& connection) {
        {
            // The lock is dropped before notifying, so the connection can take it in
            // readDataOfLength whenever it reads.
            std::lock_guard lock(mutex_);
            released_ += count;
        }
        // Cleared before the notification, so the connection sees that the head may now be
        // written.
        delayed_ = false;
        connection.responseHasAvailableData(*this);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> pieces_;
    // Index of the piece being handed out. Reads wait whenever next_ reaches released_.
    std::size_t next_ = 0;
    // Number of pieces readers may take, raised by releaseAllNow and release.
    std::size_t released_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t offset_ = 0;
    bool chunked_;
    std::atomic<bool> delayed_;
};

// What a test sees of the connection that served it.
struct Observed {
    std::mutex mutex;
    // Weak: the connection holds this record.
    std::weak_ptr<HTTPConnection> connection;
    std::shared_ptr<ScriptedResponse> response;
    // Set at the start of every request, so it always reflects the latest one, even when the
    // script falls back to the base class.
    std::optional<QueryParameterMap> params;
};

class ScriptedConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;

    // Returns the response for a path, or null to let HTTPConnection handle the request.
    std::function<std::shared_ptr<HTTPResponse>(ScriptedConnection&, std::string_view)> script;
    std::shared_ptr<Observed> observed;

    std::shared_ptr<HTTPResponse> fileResponse(const std::string& path) {
        return HTTPFileResponse::create(path,
                                        std::weak_ptr<HTTPResponseDelegate>(shared_from_this()));
    }

protected:
    bool isPasswordProtected(std::string_view path) override {
        // Only paths under /private go through the authentication hooks.
        return path.starts_with("/private");
    }
    bool isAuthenticated() override {
        const auto auth = request()->headerField("Authorization");
        // A missing header or any other value fails; only this exact text passes.
        return auth == "let me in";
    }
    void handleAuthenticationFailed() override {
        // The reason text "Token" is what the tests look for in the status line.
        writeErrorResponse(HTTPMessage::createResponse(401, "Token"), false);
    }
    std::shared_ptr<HTTPResponse> httpResponseForMethod(std::string_view method,
                                                        std::string_view path) override {
        {
            std::lock_guard lock(observed->mutex);
            observed->params = parseGetParams();
        }
        if (auto response = script(*this, path)) {
            return response;
        }
        return HTTPConnection::httpResponseForMethod(method, path);
    }
};

// Each connection created by the returned factory shares one Observed record and its own copy of
// the script.
HTTPConnectionClass scripted(
    std::shared_ptr<Observed> observed,
    std::function<std::shared_ptr<HTTPResponse>(ScriptedConnection&, std::string_view)> script) {
    return [observed, script](std::shared_ptr<net::GCDAsyncSocket> socket,
                              std::shared_ptr<const HTTPConfig> config) {
        auto connection =
            HTTPConnection::create<ScriptedConnection>(std::move(socket), std::move(config));
        connection->observed = observed;
        connection->script = script;
        return connection;
    };
}

// The 700000-byte middle piece takes many reads, so the chunk framing is exercised across writes.
// The query "%41" must reach the parameters decoded as "A".
TEST(HTTPConnectionHooksTest, ChunkedResponsesAreFramedAndTheirHeadersCopied) {
    auto observed = std::make_shared<Observed>();
    HTTPTestServer server(scripted(observed, [](ScriptedConnection&, std::string_view path) {
        std::shared_ptr<ScriptedResponse> response;
        if (path.starts_with("/chunked")) {
            response = std::make_shared<ScriptedResponse>(
                std::vector<std::string>{"abc", std::string(700000, 'x'), "z"}, true, false);
            response->releaseAllNow();
        }
        return response;
    }));
    RawHTTPClient client(server.port());
    ASSERT_TRUE(client.send(requestHead("/chunked?a=1&b=%41")));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("transfer-encoding"), "chunked");
    EXPECT_EQ(response->header("content-length"), "");
    EXPECT_EQ(response->header("x-scripted"), "yes");
    EXPECT_FALSE(response->truncated);
    EXPECT_EQ(response->body, "abc" + std::string(700000, 'x') + "z");
    {
        std::lock_guard lock(observed->mutex);
        EXPECT_EQ(observed->params, (QueryParameterMap{{"a", "1"}, {"b", "A"}}));
    }
    // Ranges never apply to a chunked body; the connection stays usable.
    ASSERT_TRUE(client.send(requestHead("/chunked", "Range: bytes=0-1\r\n")));
    const auto again = client.readResponse();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    // 3 + 700000 + 1 bytes: the whole body again, with the Range header ignored.
    EXPECT_EQ(again->body.size(), 700004u);
}

TEST(HTTPConnectionHooksTest, DelayedHeadAndLateDataArriveFromAnotherThread) {
    auto observed = std::make_shared<Observed>();
    // The head is delayed and no piece is released, so the connection has nothing to send until
    // the test thread calls release.
    HTTPTestServer server(scripted(observed, [observed](ScriptedConnection& c, std::string_view) {
        auto response = std::make_shared<ScriptedResponse>(
            std::vector<std::string>{"early", "late"}, false, true);
        std::lock_guard lock(observed->mutex);
        observed->connection = c.shared_from_this();
        observed->response = response;
        return response;
    }));
    RawHTTPClient client(server.port());
    ASSERT_TRUE(client.send(requestHead("/anything")));
    // The script records the response only once the request has reached it, which makes the
    // response safe to release.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(observed->mutex);
        return observed->response != nullptr;
    }));
    std::shared_ptr<ScriptedResponse> response;
    std::shared_ptr<HTTPConnection> connection;
    {
        std::lock_guard lock(observed->mutex);
        response = observed->response;
        connection = observed->connection.lock();
    }
    ASSERT_TRUE(connection);
    // The first release clears the delay and frees "early". The head then announces 5 + 4 = 9
    // bytes.
    response->release(1, *connection);
    const auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("content-length"), "9");
    EXPECT_EQ(client.readBytes(5), "early");
    response->release(1, *connection);
    EXPECT_EQ(client.readBytes(4), "late");
    // A report from a response that is no longer current is ignored.
    response->release(0, *connection);
    ASSERT_TRUE(client.send(requestHead("/x", "Connection: close\r\n")));
    // The close request produces a new response. Waiting for it shows the connection went on
    // serving after the ignored report.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(observed->mutex);
        return observed->response != response;
    }));
}

TEST(HTTPConnectionHooksTest, AuthenticationHooksDecideBeforeTheResponse) {
    auto observed = std::make_shared<Observed>();
    HTTPTestServer server(
        scripted(observed, [](ScriptedConnection&, std::string_view) { return nullptr; }));
    // Written under the server's root, so the base class can serve it once authentication passes.
    server.writeFile("private/a.txt", "secret");
    RawHTTPClient client(server.port());
    // All cases share one connection, so each refusal must leave it usable for the next request.
    const std::pair<std::string, std::string> cases[] = {
        {requestHead("/private/a.txt"), "HTTP/1.1 401 Token"},
        {requestHead("/private/a.txt", "Authorization: wrong\r\n"), "HTTP/1.1 401 Token"},
        {requestHead("/private/a.txt", "Authorization: let me in\r\n"), "HTTP/1.1 200 OK"},
        // A WebSocket upgrade is refused before authentication is asked.
        {requestHead("/private/a.txt", "Upgrade: WebSocket\r\nConnection: Upgrade\r\n"),
         "HTTP/1.1 404 Not Found"},
    };
    for (const auto& [request, statusLine] : cases) {
        SCOPED_TRACE(request);
        ASSERT_TRUE(client.send(request));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusLine, statusLine);
    }
}

TEST(HTTPConnectionHooksTest, AFileThatShrinksAfterTheHeadEndsTheConnectionAfterItsBytes) {
    auto observed = std::make_shared<Observed>();
    const std::string file = patternBytes(10000);
    HTTPTestServer server(scripted(observed, [](ScriptedConnection& c, std::string_view path) {
        const auto filePath = c.filePathForURI(path);
        auto response = c.fileResponse(*filePath);
        // The response is created before the resize, so the head still announces the original
        // 10000 bytes.
        std::filesystem::resize_file(*filePath, 1000);
        return response;
    }));
    server.writeFile("shrinking.bin", file);
    RawHTTPClient client(server.port());
    ASSERT_TRUE(client.send(requestHead("/shrinking.bin")));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header("content-length"), "10000");
    // Only the 1000 remaining bytes arrive. The connection must then close, since the announced
    // length can no longer be met.
    EXPECT_TRUE(response->truncated);
    EXPECT_EQ(response->body, file.substr(0, 1000));
    EXPECT_TRUE(client.waitForClose());
}

// A large body made up on demand, which records what it was asked for.
class GeneratedResponse : public HTTPResponse {
public:
    explicit GeneratedResponse(std::uint64_t length) : length_(length) {}

    std::uint64_t contentLength() const override { return length_; }
    std::uint64_t offset() const override { return offset_; }
    void setOffset(std::uint64_t offset) override { offset_ = offset; }
    net::SocketData readDataOfLength(std::size_t length) override {
        // Records the largest read ever asked for, checked against the write-queue bound at the
        // end.
        largestAsk_ = std::max<std::size_t>(largestAsk_, length);
        // Clamped to what is left, e.g. a 1 MiB ask with 10 bytes remaining yields 10.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, length_ - offset_));
        offset_ += n;
        handedOut_ = offset_;
        return net::SocketData::copyOf(std::string(n, 'g'));
    }
    bool isDone() const override { return offset_ == length_; }

    // Atomic because the test thread reads these fields while the connection thread updates them.
    std::atomic<std::uint64_t> handedOut_{0};
    std::atomic<std::size_t> largestAsk_{0};

private:
    std::uint64_t length_;
    std::uint64_t offset_ = 0;
};

TEST(HTTPConnectionHooksTest, AStalledReaderNeverMakesTheConnectionReadAhead) {
    // 64 MiB is far above the 16 MiB limit checked after the stall, so read-ahead would be caught.
    constexpr std::uint64_t kLength = 64ull * 1024 * 1024;
    auto observed = std::make_shared<Observed>();
    auto response = std::make_shared<GeneratedResponse>(kLength);
    HTTPTestServer server(
        scripted(observed, [response](ScriptedConnection&, std::string_view) { return response; }));
    RawHTTPClient client(server.port(), 16 * 1024);
    ASSERT_TRUE(client.send(requestHead("/generated")));
    ASSERT_TRUE(client.readHead());
    // However long the reader stalls, no more than one write-queue bound
    // plus what the kernel's buffers hold is ever taken from the response.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(response->handedOut_.load(), 16ull * 1024 * 1024);
    std::uint64_t received = 0;
    // Stops on an empty read, which the loop treats as the end of data, and gives up after 100000
    // reads.
    for (int i = 0; i < 100000 && received < kLength; ++i) {
        const std::string piece = client.readBytes(1 << 20);
        if (piece.empty()) {
            break;
        }
        received += piece.size();
    }
    EXPECT_EQ(received, kLength);
    // No single read may ask for more than the connection's write-queue bound.
    EXPECT_LE(response->largestAsk_.load(), HTTPConnection::kMaxWriteQueueSize);
}

} // namespace
} // namespace tarvo::test
