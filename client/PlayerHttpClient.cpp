/*
 * Performs one HTTP/1.1 GET over a blocking TCP connection. connectTo resolves the host and
 * connects; get sends the request with Connection: close and reads up to the blank line that ends
 * the head. It parses the head with parseHead and asks the caller's HeadHandler for a body sink.
 * The body is fed to that sink through readChunked, or directly when it has a Content-Length or
 * ends when the server closes. Bytes already read past the head stay in the shared buffer and are
 * delivered first, and a sink returning false ends the request early without an error.
 */
#include "client/PlayerHttpClient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::player {

namespace {

constexpr const char* kDomain = "TarvoPlayerErrorDomain";

// A connected socket, closed with the object.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool writeAll(std::string_view data) const {
        while (!data.empty()) {
            // MSG_NOSIGNAL makes a peer that has closed the connection return an error instead of
            // raising SIGPIPE. Partial sends loop until every byte is out.
            const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Appends what arrives to `buffer`; 0 at end of stream, -1 on error.
    ssize_t readSome(std::string& buffer) const {
        // Each call reads at most 64 KiB. Interrupted calls are retried, so -1 means a real error.
        char chunk[64 * 1024];
        ssize_t n = 0;
        do {
            n = recv(fd_, chunk, sizeof chunk, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return n;
    }

private:
    int fd_;
};

Result<int> connectTo(const PlayerUrl& url) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int status = getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found);
        status != 0) {
        return Error{kDomain, status, "cannot find host " + url.host, gai_strerror(status)};
    }
    // Holds the errno of the last failed connect; it stays ECONNREFUSED if no connect was
    // attempted. A refusal gets the message that nothing listens at that host and port.
    int lastError = ECONNREFUSED;
    int fd = -1;
    // Addresses are tried in the order getaddrinfo returns them, and the loop stops at the first
    // one that connects.
    for (addrinfo* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next) {
        fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd >= 0 && connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
            lastError = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        if (lastError == ECONNREFUSED) {
            return Error{
                kDomain, lastError, "no server listens on " + url.host + ":" + url.port, {}};
        }
        return Error::posix(lastError, "connect to " + url.host + ":" + url.port);
    }
    return fd;
}

Error protocolError(std::string what) {
    return Error{kDomain, 2, "the server's answer is not HTTP", std::move(what)};
}

Result<ResponseHead> parseHead(std::string_view text) {
    ResponseHead head;
    auto lineEnd = text.find("\r\n");
    const std::string_view statusLine = text.substr(0, lineEnd);
    // A status line needs at least 12 characters. In "HTTP/1.1 200 OK" the code sits at positions
    // 9 to 11 and the reason starts at 13.
    if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12) {
        return protocolError("status line: " + std::string(statusLine));
    }
    head.status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
    head.reason = std::string(statusLine.size() > 13 ? statusLine.substr(13) : "");
    // Each header line is split at its first colon, the name lower-cased and leading spaces
    // trimmed from the value. Lines without a colon are skipped, and a repeated header keeps its
    // last value.
    while (lineEnd != std::string_view::npos) {
        const auto start = lineEnd + 2;
        lineEnd = text.find("\r\n", start);
        const std::string_view line = text.substr(start, lineEnd - start);
        const auto colon = line.find(':');
        if (line.empty() || colon == std::string_view::npos) {
            continue;
        }
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        head.headers[name] = std::string(value);
    }
    return head;
}

// Hands the chunked body in `buffer` (refilled from `connection`) to `body`.
Result<void> readChunked(const Connection& connection, std::string& buffer,
                         const PlayerHttpClient::BodySink& body) {
    for (;;) {
        std::size_t lineEnd = 0;
        while ((lineEnd = buffer.find("\r\n")) == std::string::npos) {
            if (connection.readSome(buffer) <= 0) {
                return protocolError("the chunked body ends early");
            }
        }
        // The size line is hex, so "1a" means 26 bytes. The loop below waits until the data and
        // its trailing CRLF are both buffered.
        const std::uint64_t size = std::strtoull(buffer.substr(0, lineEnd).c_str(), nullptr, 16);
        buffer.erase(0, lineEnd + 2);
        while (buffer.size() < size + 2) {
            if (connection.readSome(buffer) <= 0) {
                return protocolError("the chunked body ends early");
            }
        }
        // A zero-size chunk ends the body.
        if (size == 0) {
            return {};
        }
        // A false from the sink stops reading and still counts as success.
        if (!body(std::span<const char>(buffer.data(), size))) {
            return {};
        }
        buffer.erase(0, size + 2);
    }
}

} // namespace

// Looks the name up exactly, so callers must pass it in lower case, the form parseHead stores.
std::optional<std::string> ResponseHead::header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::nullopt : std::optional(found->second);
}

// An absent or empty header gives nullopt; any other text is read by strtoull.
std::optional<std::uint64_t> ResponseHead::contentLength() const {
    const auto value = header("content-length");
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return std::strtoull(value->c_str(), nullptr, 10);
}

Result<ResponseHead> PlayerHttpClient::get(const PlayerUrl& url, const Headers& headers,
                                           const HeadHandler& onHead) {
    TARVO_TRY_ASSIGN(fd, connectTo(url));
    const Connection connection(fd);

    std::string request = "GET " + url.target + " HTTP/1.1\r\nHost: " + url.host + ":" + url.port +
                          "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    request += "\r\n";
    if (!connection.writeAll(request)) {
        return Error::posix(errno, "send the request to " + url.host + ":" + url.port);
    }

    std::string buffer;
    std::size_t headEnd = 0;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (connection.readSome(buffer) <= 0) {
            return protocolError("the connection closed before the head was complete");
        }
    }
    TARVO_TRY_ASSIGN(head, parseHead(std::string_view(buffer).substr(0, headEnd)));
    buffer.erase(0, headEnd + 4);
    const BodySink body = onHead(head);

    // Only the exact value "chunked" selects chunked decoding.
    if (head.header("transfer-encoding").value_or("") == "chunked") {
        TARVO_TRY(readChunked(connection, buffer, body));
        return head;
    }
    // A known length, or everything until the server closes.
    const auto length = head.contentLength();
    std::uint64_t received = 0;
    for (;;) {
        if (length) {
            // Trims anything past the declared length. With a length of 10 and 4 body bytes read
            // along with the head, those 4 are delivered and 6 more are awaited.
            buffer.resize(std::min<std::uint64_t>(buffer.size(), *length - received));
        }
        if (!buffer.empty()) {
            received += buffer.size();
            if (!body(std::span<const char>(buffer.data(), buffer.size()))) {
                return head;
            }
            buffer.clear();
        }
        if (length && received >= *length) {
            return head;
        }
        const ssize_t n = connection.readSome(buffer);
        // End of stream is the normal end only when no length was given. With a length, it means
        // the body was cut short.
        if (n == 0 && !length) {
            return head;
        }
        if (n <= 0) {
            return protocolError("the body ends after " + std::to_string(received) + " of " +
                                 std::to_string(length.value_or(0)) + " bytes");
        }
    }
}

} // namespace tarvo::player
