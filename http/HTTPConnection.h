#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/DDRange.h"
#include "http/DocumentRootPath.h"
#include "http/HTTPConfig.h"
#include "http/HTTPMessage.h"
#include "http/HTTPResponse.h"
#include "http/HTTPResponseDelegate.h"
#include "http/QueryParameters.h"
#include "http/RecyclingBuffer.h"
#include "net/GCDAsyncSocket.h"
#include "net/GCDAsyncSocketDelegate.h"
#include "platform/dispatch/DispatchQueue.h"

namespace tarvo {

class HTTPConnection;

// What a server instantiates per accepted socket: HTTPConnection itself or a
// subclass (see HTTPConnection::connectionClass()).
using HTTPConnectionClass = std::function<std::shared_ptr<HTTPConnection>(
    std::shared_ptr<net::GCDAsyncSocket>, std::shared_ptr<const HTTPConfig>)>;

// Serves one accepted TCP connection: reads a request head line by line,
// validates it, asks for a response object, writes the head and the body in
// bounded pieces (plain, chunked, one byte range, or a multipart body of
// several ranges), then reads the next request or closes. When it has ended
// it posts "HTTPConnectionDidDie" with itself as the object.
//
// Everything runs on the connection queue (the configuration's queue, else a
// queue of its own), which is also the socket's delegate queue. Every pending
// callback holds the connection; it is released once the socket has closed,
// the notification has gone out and its owner has dropped it.
//
// Subclasses override the virtual hooks (response mapping, authentication,
// supported methods) and are made through create<T>(), which attaches the
// socket once the object is owned by a shared_ptr.
class HTTPConnection : public net::GCDAsyncSocketDelegate,
                       public HTTPResponseDelegate,
                       public std::enable_shared_from_this<HTTPConnection> {
protected:
    // Only create() constructs connections; subclasses take and pass it on.
    struct ConstructionKey {
    private:
        ConstructionKey() = default;
        friend class HTTPConnection;
    };

public:
    // Socket tags of the request cycle.
    static constexpr long HTTP_REQUEST_HEADER = 10;
    static constexpr long HTTP_PARTIAL_RESPONSE_HEADER = 21;
    static constexpr long HTTP_PARTIAL_RESPONSE_BODY = 22;
    static constexpr long HTTP_CHUNKED_RESPONSE_HEADER = 30;
    static constexpr long HTTP_CHUNKED_RESPONSE_BODY = 31;
    static constexpr long HTTP_CHUNKED_RESPONSE_FOOTER = 32;
    static constexpr long HTTP_PARTIAL_RANGE_RESPONSE_BODY = 40;
    static constexpr long HTTP_PARTIAL_RANGES_RESPONSE_BODY = 50;
    static constexpr long HTTP_RESPONSE = 90;
    static constexpr long HTTP_FINAL_RESPONSE = 91;

    static constexpr std::size_t kMaxHeaderLineLength = 8190;
    static constexpr std::uint32_t kMaxHeaderLines = 101;
    static constexpr double kReadTimeout = 30;
    static constexpr double kWriteHeadTimeout = 30;
    static constexpr double kWriteErrorTimeout = 30;
    static constexpr double kWriteBodyTimeout = -1;
    static constexpr std::size_t kMaxWriteQueueSize = 512 * 1024;
    static constexpr std::size_t kReadChunkSize = 512 * 1024;
    // The most a chunked body gathers into one chunk.
    static constexpr std::size_t kMaxChunkGather = 64 * 1024;
    static constexpr std::size_t kSmallBodyLimit = 64 * 1024;
    // The largest head and body that the connection's own buffer keeps
    // between requests.
    static constexpr std::size_t kKeptResponseBufferSize = 16 * 1024;

    // A connection of class T (HTTPConnection or a subclass whose
    // constructor takes a ConstructionKey first) on an accepted socket.
    template <typename T = HTTPConnection>
    static std::shared_ptr<T> create(std::shared_ptr<net::GCDAsyncSocket> socket,
                                     std::shared_ptr<const HTTPConfig> config) {
        auto connection =
            std::make_shared<T>(ConstructionKey{}, std::move(socket), std::move(config));
        connection->attachSocket();
        return connection;
    }

    // The factory a server uses to make connections of class T.
    template <typename T = HTTPConnection> static HTTPConnectionClass connectionClass() {
        return [](std::shared_ptr<net::GCDAsyncSocket> socket,
                  std::shared_ptr<const HTTPConfig> config) -> std::shared_ptr<HTTPConnection> {
            return create<T>(std::move(socket), std::move(config));
        };
    }

    HTTPConnection(ConstructionKey, std::shared_ptr<net::GCDAsyncSocket> socket,
                   std::shared_ptr<const HTTPConfig> config);
    ~HTTPConnection() override;
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    // Starts reading the first request, on the connection queue; only the
    // first call does anything.
    void start();
    // Disconnects the socket, on the connection queue.
    void stop();

    const std::shared_ptr<dispatch::DispatchQueue>& connectionQueue() const {
        return connectionQueue_;
    }
    const std::shared_ptr<const HTTPConfig>& config() const { return config_; }

    // Services for subclasses and callers on the connection queue.

    // The request target as sent; null without a complete request.
    std::optional<std::string> requestURI() const;
    // The query parameters of the request target; null when the head is
    // incomplete or the target has no query.
    std::optional<QueryParameterMap> parseGetParams() const;
    static QueryParameterMap parseParams(std::string_view query);
    // The file a URI names under the configured document root, directories
    // not allowed.
    std::optional<std::string> filePathForURI(std::string_view path) const;
    // The file a URI names under `documentRoot`, or null when there is no
    // usable root or the URI leaves it. With directories not allowed, an
    // existing directory gives its first existing index file, else null.
    // Any other path is returned whether it exists or not.
    std::optional<std::string> filePathForURI(std::string_view path,
                                              const std::optional<std::string>& documentRoot,
                                              bool allowDirectory) const;
    // As above, for a path already taken out of its URI and decoded
    // (DocumentRootPath::decodedPath).
    std::optional<std::string>
    filePathForDecodedPath(std::string_view decodedPath,
                           const std::optional<std::string>& documentRoot,
                           bool allowDirectory) const;
    virtual std::vector<std::string> directoryIndexFileNames() const;
    static std::string dateAsString(std::chrono::system_clock::time_point time);

    // Response notifications: may be called from any thread; both hop onto
    // the connection queue.
    void responseHasAvailableData(HTTPResponse& sender) override;
    void responseDidAbort(HTTPResponse& sender) override;

    // Socket delegate calls (on the connection queue).
    void socketDidReadData(const std::shared_ptr<net::GCDAsyncSocket>& sock,
                           const net::SocketData& data, long tag) override;
    void socketDidWriteDataWithTag(const std::shared_ptr<net::GCDAsyncSocket>& sock,
                                   long tag) override;
    void socketDidDisconnect(const std::shared_ptr<net::GCDAsyncSocket>& sock,
                             const std::optional<Error>& error) override;

protected:
    // Hooks that subclasses override, with this class's behaviour.

    // True for "GET" and "HEAD".
    virtual bool supportsMethod(std::string_view method, std::string_view path);
    // True for "POST" and "PUT".
    virtual bool expectsRequestBodyFromMethod(std::string_view method, std::string_view path);
    // TLS is never started.
    virtual bool isSecureServer() const { return false; }
    // False: no request is checked.
    virtual bool isPasswordProtected(std::string_view path);
    virtual bool isAuthenticated();
    // The response object for a request, or null for 404. This class maps the
    // URI to a file under the document root.
    virtual std::shared_ptr<HTTPResponse> httpResponseForMethod(std::string_view method,
                                                                std::string_view path);
    // Request bodies are never read; these exist for subclasses that would.
    virtual void prepareForBodyWithSize(std::uint64_t /*contentLength*/) {}
    virtual void processBodyData(std::span<const std::uint8_t> /*postDataChunk*/) {}
    virtual void finishBody() {}

    // Error replies.
    virtual void handleVersionNotSupported(const std::string& version);
    virtual void handleAuthenticationFailed();
    virtual void handleInvalidRequest(std::span<const std::uint8_t> data);
    virtual void handleUnknownMethod(const std::string& method);
    virtual void handleResourceNotFound();

    // The serialised head: "Date", "Accept-Ranges: bytes", then the current
    // response's own headers over them.
    virtual std::string preprocessResponse(HTTPMessage& response);
    virtual std::string preprocessErrorResponse(HTTPMessage& response);

    // Clears the request, the response and the ranges.
    virtual void finishResponse();
    // Whether the connection closes after the current response.
    virtual bool shouldDie();

    // Writes a reply without a body ("Content-Length: 0"), serialised by
    // preprocessErrorResponse(), with tag 91 (close afterwards) when
    // `closeAfter` is set, else 90.
    void writeErrorResponse(HTTPMessage response, bool closeAfter);

    // Ends the connection once the socket has closed: tells the response,
    // and posts "HTTPConnectionDidDie" on a later turn of the queue.
    void die();

    // The request being parsed or answered (null between requests).
    const HTTPMessage* request() const { return request_ ? &*request_ : nullptr; }
    const std::shared_ptr<net::GCDAsyncSocket>& asyncSocket() const { return asyncSocket_; }
    const std::shared_ptr<HTTPResponse>& httpResponse() const { return httpResponse_; }

private:
    void attachSocket();
    // What both head preprocessors do.
    std::string serializeHead(HTTPMessage& response) const;
    // What both file-path mappings do with a resolved path or its failure.
    std::optional<std::string>
    filePathForResolved(const std::variant<std::string, DocumentRootPath::Failure>& resolved,
                        bool allowDirectory) const;
    void runOnQueue(std::function<void(HTTPConnection&)> block);

    // Reading and checking a request head (HTTPConnectionRequest.cpp).
    void startConnection();
    void startReadingRequest();
    void readHeaderLines();
    void didReadHeaderLines(const net::SocketData& data);
    void didReadCompleteHead();
    void replyToHTTPRequest();
    bool isWebSocketRequest() const;

    // Sending a response (HTTPConnectionResponse.cpp).
    void sendResponseHeadersAndBody();
    HTTPMessage newUniRangeResponse(std::uint64_t contentLength);
    HTTPMessage newMultiRangeResponse(std::uint64_t contentLength);
    // Writes a body of at most kSmallBodyLimit bytes together with its head,
    // when the response has it all now; false when the body is larger.
    bool writeSmallBodyWithHead(std::string_view head);
    // The head and `length` bytes of the file from the response's offset in
    // one buffer; nullopt when the file gave fewer bytes or none.
    std::optional<net::SocketData> readFileBehindHead(std::string_view head, int descriptor,
                                                      std::uint64_t length);
    void sendFirstBodyPiece(bool isChunked);
    void continueSendingStandardResponseBody();
    void continueSendingSingleRangeResponseBody();
    void continueSendingMultiRangeResponseBody();
    void writeStandardPiece(const net::SocketData& data, bool isChunked);
    void writeChunk(const net::SocketData& first);
    void writeBodyPiece(const net::SocketData& data, long tag);
    void writeMultiRangePiece(std::size_t room);
    void startMultiRangePart();
    std::size_t writeQueueSize() const { return writeQueueSize_; }
    void dropOldestDataSize();

    // After each write and at the end of a response (HTTPConnection.cpp).
    void responseDidEnd(long tag);

    std::shared_ptr<dispatch::DispatchQueue> connectionQueue_;
    std::shared_ptr<net::GCDAsyncSocket> asyncSocket_;
    std::shared_ptr<const HTTPConfig> config_;
    bool started_ = false;
    std::optional<HTTPMessage> request_;
    std::uint32_t numHeaderLines_ = 0;
    bool sentResponseHeaders_ = false;
    std::shared_ptr<HTTPResponse> httpResponse_;
    std::vector<DDRange> ranges_;
    std::vector<net::SocketData> rangesHeaders_;
    std::string rangesBoundry_;
    RecyclingBuffer responseBuffer_;
    std::size_t rangeIndex_ = 0;
    // From the request's "Content-Length"; no request body is ever read.
    std::uint64_t requestContentLength_ = 0;
    std::deque<std::size_t> responseDataSizes_;
    std::size_t writeQueueSize_ = 0;
    // The last bytes of the current response are queued: nothing more may
    // be written for it, whatever the response reports later.
    bool lastResponseBytesQueued_ = false;
    bool isDead_ = false;
};

} // namespace tarvo
