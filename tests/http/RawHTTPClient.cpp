/*
 * A blocking client over loopback TCP that sends raw bytes and parses HTTP/1.x responses for
 * tests. All reads go through buffer_, which fill() extends one recv at a time, so bytes beyond
 * one response stay there for the next read and pipelined responses can be read in order. readHead
 * takes the status line and headers; readResponse adds the body, either chunked or sized by
 * Content-Length; readBytes and waitForClose read raw bytes. Any failed connect, send or read
 * leaves the caller with false, nullopt or a short result.
 */
#include "tests/http/RawHTTPClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarvo::test {

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only spaces and tabs are stripped.
std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

} // namespace

// readHead stores header names in lower case, so `lowerCaseName` must be lower case as well. A
// missing header and an empty one both give "".
std::string RawHTTPClient::Response::header(const std::string& lowerCaseName) const {
    const auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

RawHTTPClient::RawHTTPClient(std::uint16_t port, int receiveBufferSize,
                             std::chrono::milliseconds timeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    // A small receive buffer limits how much the server can push ahead of the reader.
    if (receiveBufferSize > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof receiveBufferSize);
    }
    // For example, 1500 ms gives tv_sec 1 and tv_usec 500000; both send and receive time out after
    // it.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure fd_ becomes -1, so every later send or read fails at once.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close();
    }
}

RawHTTPClient::~RawHTTPClient() {
    close();
}

void RawHTTPClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Loops because send may write only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of SIGPIPE.
bool RawHTTPClient::send(std::string_view bytes) {
    while (!bytes.empty() && fd_ >= 0) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return bytes.empty();
}

// Returns false alike for end of stream, a time-out or an error.
bool RawHTTPClient::fill() {
    if (fd_ < 0) {
        return false;
    }
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<RawHTTPClient::Response> RawHTTPClient::readHead() {
    std::size_t end;
    // Reads until the blank line that ends the head.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill()) {
            return std::nullopt;
        }
    }
    Response response;
    response.head = buffer_.substr(0, end + 4);
    buffer_.erase(0, end + 4);
    std::string_view rest(response.head);
    std::size_t lineEnd = rest.find("\r\n");
    response.statusLine = std::string(rest.substr(0, lineEnd));
    // For "HTTP/1.1 404 Not Found", characters 9 to 11 are "404"; lines of 12 characters or fewer
    // leave status unset.
    if (response.statusLine.size() > 12) {
        response.status = std::stoi(response.statusLine.substr(9, 3));
    }
    rest.remove_prefix(lineEnd + 2);
    // Stops at the empty line that ends the head, where the next CRLF is at offset 0.
    while ((lineEnd = rest.find("\r\n")) != 0 && lineEnd != std::string_view::npos) {
        const std::string_view line = rest.substr(0, lineEnd);
        const std::size_t colon = line.find(':');
        response.headers[lowerCase(std::string(line.substr(0, colon)))] =
            trim(line.substr(colon + 1));
        rest.remove_prefix(lineEnd + 2);
    }
    return response;
}

std::string RawHTTPClient::readBytes(std::size_t length) {
    // Returns fewer than `length` bytes if the stream ends or times out first.
    while (buffer_.size() < length && fill()) {
    }
    const std::size_t n = std::min(length, buffer_.size());
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return out;
}

// A response to HEAD carries no body even when it sends Content-Length, so the caller must say so
// through `headRequest`.
std::optional<RawHTTPClient::Response> RawHTTPClient::readResponse(bool headRequest) {
    auto response = readHead();
    if (!response || headRequest) {
        return response;
    }
    if (lowerCase(response->header("transfer-encoding")) == "chunked") {
        for (;;) {
            std::size_t lineEnd;
            while ((lineEnd = buffer_.find("\r\n")) == std::string::npos) {
                if (!fill()) {
                    response->truncated = true;
                    return response;
                }
            }
            // The size line is hex: "1a" gives 26, and 28 bytes are read so that the chunk's
            // trailing CRLF is included. The last chunk, "0", reads only its CRLF.
            const std::size_t size = std::stoul(buffer_.substr(0, lineEnd), nullptr, 16);
            buffer_.erase(0, lineEnd + 2);
            const std::string data = readBytes(size + 2);
            if (data.size() < size + 2) {
                response->truncated = true;
                return response;
            }
            if (size == 0) {
                return response;
            }
            response->body += data.substr(0, size);
        }
    }
    // With neither chunked encoding nor Content-Length, the body stays empty rather than being
    // read until the connection closes.
    const std::string length = response->header("content-length");
    if (!length.empty()) {
        const std::size_t expected = std::stoull(length);
        response->body = readBytes(expected);
        response->truncated = response->body.size() < expected;
    }
    return response;
}

// Bytes received before the end are kept in buffer_ and copied to `extra`. recv returning 0 means
// the peer closed.
bool RawHTTPClient::waitForClose(std::string* extra) {
    while (fd_ >= 0) {
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n == 0) {
            if (extra != nullptr) {
                *extra = buffer_;
            }
            return true;
        }
        if (n < 0) {
            // A reset counts as a close; a time-out does not.
            return errno == ECONNRESET;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return false;
}

std::string requestHead(std::string_view target, std::string_view extraHeaders,
                        std::string_view method, std::string_view version) {
    std::string head;
    head.append(method).append(" ").append(target).append(" ").append(version).append("\r\n");
    head.append("Host: 127.0.0.1\r\n").append(extraHeaders).append("\r\n");
    return head;
}

// Counts the entries in /proc/self/fd. If the listing fails partway, the count so far is returned,
// or 0 if it cannot be opened.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++count;
    }
    return count;
}

} // namespace tarvo::test
