#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::test {

// A blocking loopback client that sends raw bytes and reads responses as
// they are on the wire. Every read is bounded by a receive time-out.
class RawHTTPClient {
public:
    struct Response {
        int status = 0;
        std::string statusLine;
        // Names in lower case.
        std::map<std::string, std::string> headers;
        std::string head;
        std::string body;
        // The connection closed before the announced body was complete.
        bool truncated = false;

        std::string header(const std::string& lowerCaseName) const;
    };

    // Connects to 127.0.0.1:port; a non-zero receive buffer is set before
    // connecting, which keeps the advertised window small.
    explicit RawHTTPClient(std::uint16_t port, int receiveBufferSize = 0,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~RawHTTPClient();
    RawHTTPClient(const RawHTTPClient&) = delete;
    RawHTTPClient& operator=(const RawHTTPClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view bytes);

    // One response; the body is read by Content-Length or chunked coding,
    // or not at all for a HEAD request. Null when the connection closes (or
    // times out) before a whole head arrived.
    std::optional<Response> readResponse(bool headRequest = false);
    // Reads a head only, leaving the body on the socket.
    std::optional<Response> readHead();
    // Reads up to `length` more bytes (fewer at the end of the stream).
    std::string readBytes(std::size_t length);

    // True when the peer closes within the time-out; `extra` gets any bytes
    // that arrived first.
    bool waitForClose(std::string* extra = nullptr);

    void close();

private:
    // Reads more bytes into the buffer; false at the end of the stream or
    // on a time-out.
    bool fill();

    int fd_ = -1;
    std::string buffer_;
};

// A GET (or other method) request head for `target` with extra header lines.
std::string requestHead(std::string_view target, std::string_view extraHeaders = "",
                        std::string_view method = "GET", std::string_view version = "HTTP/1.1");

// The number of open descriptors of this process.
std::size_t openDescriptorCount();

} // namespace tarvo::test
