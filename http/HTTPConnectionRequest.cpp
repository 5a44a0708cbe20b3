// Reading and checking a request head, and the error replies.

#include <algorithm>
#include <cctype>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "http/DDNumber.h"
#include "http/HTTPConnection.h"
#include "http/HTTPConnectionLog.h"
#include "http/HeaderText.h"

namespace tarvo {

namespace {

constexpr int kLogLevel = logging::LOG_LEVEL_WARN;

// How a missing value appears in a log line.
std::string orNull(const std::optional<std::string>& value) {
    return value.value_or("(null)");
}

} // namespace

// Entry point of the request cycle: a socket that is already gone ends the connection at once,
// otherwise Nagle is turned off and the first request head is read.
void HTTPConnection::startConnection() {
    // The socket may have closed before this connection became its delegate.
    if (!asyncSocket_ || asyncSocket_->isDisconnected()) {
        // The pointer is cleared before die() so that later calls which check asyncSocket_, such
        // as writeErrorResponse, send nothing.
        asyncSocket_.reset();
        die();
        return;
    }
    // A response goes out as a head and body pieces in separate writes; with
    // Nagle's algorithm the second small write would wait for the client's
    // delayed acknowledgement of the first.
    const auto& socket = asyncSocket_;
    // A negative descriptor means there is no open socket, so the option is skipped; a failing
    // setsockopt is ignored and only leaves Nagle on.
    socket->performBlock([&socket] {
        const int fd = socket->socketFD();
        const int on = 1;
        if (fd >= 0) {
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
    });
    startReadingRequest();
}

// Runs for each request on the connection, so a kept-alive connection starts every head with a
// fresh message, a zero line count and cleared response flags.
void HTTPConnection::startReadingRequest() {
    request_.emplace(HTTPMessage::createEmptyRequest());
    numHeaderLines_ = 0;
    sentResponseHeaders_ = false;
    lastResponseBytesQueued_ = false;
    readHeaderLines();
}

// Asks the socket for lines ending in CR LF, each at most kMaxHeaderLineLength long, within
// kReadTimeout; the completion carries the tag HTTP_REQUEST_HEADER.
void HTTPConnection::readHeaderLines() {
    asyncSocket_->readLinesToData(net::GCDAsyncSocket::CRLFData(), kReadTimeout,
                                  kMaxHeaderLineLength, HTTP_REQUEST_HEADER);
}

// Splits the delivered bytes back into lines and feeds them one at a time to request_, which
// reports a malformed line, a finished head, or that it needs more.
void HTTPConnection::didReadHeaderLines(const net::SocketData& data) {
    // The socket hands over whole lines only, each with its CR LF.
    const std::span<const std::uint8_t> bytes = data.bytes();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        // The length includes the CR LF: for "GET / HTTP/1.1\r\n" the match is at 14, so the line
        // is 16 bytes and the next one starts at 16. Text without a further CR LF is taken whole
        // as the last line.
        const std::size_t length = (end == std::string_view::npos ? text.size() : end + 2) - start;
        const auto line = bytes.subspan(start, length);
        start += length;
        if (!request_->appendData(line)) {
            HTTP_CONNECTION_WARN(*this, "Malformed request");
            handleInvalidRequest(line);
            return;
        }
        if (request_->isHeaderComplete()) {
            didReadCompleteHead();
            return;
        }
        // Each line that does not finish the head counts, so with a limit of N the Nth such line
        // closes the socket.
        if (++numHeaderLines_ >= kMaxHeaderLines) {
            // An endless head is cut off without a reply.
            asyncSocket_->disconnect();
            return;
        }
    }
    // Every line went into the head without ending it, so another batch of lines is read.
    readHeaderLines();
}

// Checks how the body is framed before dispatching: POST or PUT needs chunked encoding or a
// parseable Content-Length and then always gets 405; any other method may carry a Content-Length
// only if it parses to zero.
void HTTPConnection::didReadCompleteHead() {
    const std::string method = request_->method().value_or("");
    const std::string_view uri = request_->urlText().value_or("");
    const auto transferEncoding = request_->headerValue("Transfer-Encoding");
    const auto contentLength = request_->headerValue("Content-Length");

    if (expectsRequestBodyFromMethod(method, uri)) {
        if (!transferEncoding || !HeaderText::equalsIgnoringCase(*transferEncoding, "chunked")) {
            if (!contentLength) {
                HTTP_CONNECTION_WARN(
                    *this, "Method expects request body, but had no specified Content-Length");
                handleInvalidRequest({});
                return;
            }
            // A parsed value is stored in requestContentLength_; text that does not parse as an
            // unsigned 64-bit number gives 400.
            if (!DDNumber::parseStringIntoUInt64(*contentLength, requestContentLength_)) {
                HTTP_CONNECTION_WARN(*this,
                                     "Unable to parse Content-Length header into a valid number");
                handleInvalidRequest({});
                return;
            }
        }
        // Request bodies are never read, so no method that has one is served.
        handleUnknownMethod(method);
        return;
    }
    if (contentLength) {
        if (!DDNumber::parseStringIntoUInt64(*contentLength, requestContentLength_)) {
            HTTP_CONNECTION_WARN(*this,
                                 "Unable to parse Content-Length header into a valid number");
            handleInvalidRequest({});
            return;
        }
        // For example, GET with "Content-Length: 5" gets 400, while "Content-Length: 0" is
        // accepted.
        if (requestContentLength_ != 0) {
            HTTP_CONNECTION_WARN(*this, "Method not expecting request body had non-zero "
                                        "Content-Length");
            handleInvalidRequest({});
            return;
        }
    }
    if (!supportsMethod(method, uri)) {
        handleUnknownMethod(method);
        return;
    }
    replyToHTTPRequest();
}

// Upgrade must equal "WebSocket" ignoring case, while Connection only has to contain "Upgrade", so
// "keep-alive, Upgrade" matches.
bool HTTPConnection::isWebSocketRequest() const {
    const auto upgrade = request_->headerValue("Upgrade");
    const auto connection = request_->headerValue("Connection");
    return upgrade && connection && HeaderText::equalsIgnoringCase(*upgrade, "WebSocket") &&
           HeaderText::containsIgnoringCase(*connection, "Upgrade");
}

// The checks run in a fixed order, version, then WebSocket, then authentication, then resource
// lookup, so an unknown version gets 505 even for a path that does not exist.
void HTTPConnection::replyToHTTPRequest() {
    const std::string version = request_->version().value_or("");
    // An absent version becomes the empty string, which matches neither constant and so also gets
    // 505.
    if (version != HTTPMessage::kVersion1_1 && version != HTTPMessage::kVersion1_0) {
        handleVersionNotSupported(version);
        return;
    }
    const std::string method = request_->method().value_or("");
    const std::string_view uri = request_->urlText().value_or("");
    // This engine keeps no WebSocket sessions: an upgrade finds nothing.
    if (isWebSocketRequest()) {
        handleResourceNotFound();
        return;
    }
    if (isPasswordProtected(uri) && !isAuthenticated()) {
        handleAuthenticationFailed();
        return;
    }
    // Stored on the connection because sending the body and serializeHead both read it after this
    // method returns.
    httpResponse_ = httpResponseForMethod(method, uri);
    if (!httpResponse_) {
        handleResourceNotFound();
        return;
    }
    sendResponseHeadersAndBody();
}

// Before a complete head it is false. For HTTP/1.1 the connection ends only on "Connection:
// close"; for HTTP/1.0 it ends unless "Keep-Alive" is sent; any other version gives false.
bool HTTPConnection::shouldDie() {
    if (!request_ || !request_->isHeaderComplete()) {
        return false;
    }
    const auto version = request_->version();
    const auto connection = request_->headerValue("Connection");
    if (version == HTTPMessage::kVersion1_1) {
        return connection && HeaderText::equalsIgnoringCase(*connection, "close");
    }
    if (version == HTTPMessage::kVersion1_0) {
        return !connection || !HeaderText::equalsIgnoringCase(*connection, "Keep-Alive");
    }
    return false;
}

// Error replies never have a body, so Content-Length is fixed at 0. With closeAfter the write
// carries HTTP_FINAL_RESPONSE instead of HTTP_RESPONSE; without a socket nothing is written.
void HTTPConnection::writeErrorResponse(HTTPMessage response, bool closeAfter) {
    if (!asyncSocket_) {
        return;
    }
    response.setHeaderField("Content-Length", "0");
    // Setting this makes every continueSending method return early, so no body piece can follow
    // the error head.
    lastResponseBytesQueued_ = true;
    asyncSocket_->writeData(net::SocketData::copyOf(preprocessErrorResponse(response)),
                            kWriteErrorTimeout, closeAfter ? HTTP_FINAL_RESPONSE : HTTP_RESPONSE);
}

void HTTPConnection::handleVersionNotSupported(const std::string& version) {
    DDLogWarn(kLogLevel, "HTTP Server: Error 505 - Version Not Supported: {} ({})", version,
              orNull(requestURI()));
    writeErrorResponse(HTTPMessage::createResponse(505), false);
}

void HTTPConnection::handleAuthenticationFailed() {
    writeErrorResponse(HTTPMessage::createResponse(401), false);
}

// Replies 400 and closes, since the parse state of a malformed head cannot be reused for a next
// request; the offending bytes are not used.
void HTTPConnection::handleInvalidRequest(std::span<const std::uint8_t> /*data*/) {
    DDLogWarn(kLogLevel, "HTTP Server: Error 400 - Bad Request ({})", orNull(requestURI()));
    auto response = HTTPMessage::createResponse(400);
    response.setHeaderField("Connection", "close");
    writeErrorResponse(std::move(response), true);
}

// The reply closes the connection, so an unread POST or PUT body is never read as the next head.
void HTTPConnection::handleUnknownMethod(const std::string& method) {
    DDLogWarn(kLogLevel, "HTTP Server: Error 405 - Method Not Allowed: {} ({})", method,
              orNull(requestURI()));
    auto response = HTTPMessage::createResponse(405);
    response.setHeaderField("Connection", "close");
    writeErrorResponse(std::move(response), true);
}

// 404, like 401 and 505, leaves the connection open for a next request.
void HTTPConnection::handleResourceNotFound() {
    writeErrorResponse(HTTPMessage::createResponse(404), false);
}

std::string HTTPConnection::preprocessResponse(HTTPMessage& response) {
    return serializeHead(response);
}

// Normal and error heads are serialized the same way here.
std::string HTTPConnection::preprocessErrorResponse(HTTPMessage& response) {
    return serializeHead(response);
}

// Adds Date and Accept-Ranges and, when a response object is set, its extra headers after them,
// then returns the whole head as text.
std::string HTTPConnection::serializeHead(HTTPMessage& response) const {
    response.setHeaderField("Date", dateAsString(std::chrono::system_clock::now()));
    response.setHeaderField("Accept-Ranges", "bytes");
    if (httpResponse_) {
        for (const auto& [name, value] : httpResponse_->httpHeaders()) {
            response.setHeaderField(name, value);
        }
    }
    return response.messageData();
}

} // namespace tarvo
