/*
 * Parses an HTTP/1.x request head from raw bytes and serialises requests and responses built from
 * parts. appendData cuts its input at each LF, keeps an unfinished line in pendingLine_ and passes
 * each complete line to appendLine. appendLine requires CR LF, reads the request line and then
 * header lines through RequestHeadParser, merges repeated headers and marks the head complete at
 * the empty line; later bytes become the body. A rejected line, or a head longer than 1 MiB, sets
 * failed_, after which every appendData call returns false. Header text set through setHeaderField
 * is stripped of control characters before messageData writes the wire form.
 */
#include "http/HTTPMessage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "http/RequestHeadParser.h"

namespace tarvo {
namespace {

// Room for the headers of a usual request or response, made once.
constexpr std::size_t kUsualHeaderCount = 8;

// A safety stop for callers that feed a head without their own limits; the
// connection's limits (8190-byte lines, 101 lines) stay well below it.
constexpr std::size_t kMaxHeadBytes = 1 << 20;

// Lowers ASCII letters only, unaffected by the C locale; every other byte compares as it is.
char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowered(a[i]) != lowered(b[i])) {
            return false;
        }
    }
    return true;
}

// Generic over the container's constness, so setHeaderField gets a mutable iterator and the const
// lookups a const one; the search is linear, in header order.
template <typename Fields> auto findField(Fields& fields, std::string_view name) {
    return std::find_if(fields.begin(), fields.end(), [name](const auto& field) {
        return equalsIgnoringCase(field.first, name);
    });
}

// Headers a request may carry only once: a repeated one is a sign of a
// request crafted to be read differently by different servers.
bool isSingletonHeader(std::string_view name) {
    // Only these two names make a repeat fatal in appendLine; every other repeat is merged.
    return equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Host");
}

// Whether any of the eight bytes of `word` is below 0x20 or is 0x7F (an
// allowed tab included): the borrow of a subtraction reaches a byte's top
// bit only where the byte was below the subtrahend.
bool mayHoldControlCharacter(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    // Example: byte 0x0A minus 0x20 borrows and sets its top bit, and ~0x0A keeps that bit, so it
    // is flagged; byte 0x41 gives 0x21 and is not. The ~word term drops bytes 0x80 and above.
    const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighBits;
    const std::uint64_t deleteMarks = word ^ (kOnes * 0x7F);
    // XOR with 0x7F turns exactly the 0x7F bytes into zero, and the same borrow test then finds a
    // zero byte.
    const std::uint64_t isDelete = (deleteMarks - kOnes) & ~deleteMarks & kHighBits;
    return (below | isDelete) != 0;
}

bool mayHoldControlCharacter(std::string_view text) {
    std::size_t at = 0;
    // memcpy loads eight bytes at a time with no alignment requirement on the text.
    for (; at + sizeof(std::uint64_t) <= text.size(); at += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if (mayHoldControlCharacter(word)) {
            return true;
        }
    }
    // The last 0 to 7 bytes are laid over a word of spaces, and 0x20 never flags, so the padding
    // adds no hit; a 10-byte text checks one full word, then 2 bytes plus 6 spaces.
    std::uint64_t tail = 0x2020202020202020ULL;
    std::memcpy(&tail, text.data() + at, text.size() - at);
    return mayHoldControlCharacter(tail);
}

// Line breaks and other control characters in a header set by the engine
// would split the wire form; they become blanks.
std::string sanitized(std::string_view text) {
    // The word scan also flags tabs, so a hit only sends the text to the exact pass below.
    if (!mayHoldControlCharacter(text)) {
        return std::string(text);
    }
    std::string result(text);
    for (char& c : result) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is kept, as header values may hold it; example: "a\r\nb" becomes "a  b".
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            c = ' ';
        }
    }
    return result;
}

} // namespace

// Codes not listed, such as 418, give the empty phrase, so createResponse then writes an empty
// reason.
std::string_view HTTPMessage::reasonPhraseForStatusCode(int statusCode) {
    switch (statusCode) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 205:
        return "Reset Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 305:
        return "Use Proxy";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 421:
        return "Misdirected Request";
    case 422:
        return "Unprocessable Content";
    case 426:
        return "Upgrade Required";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "";
    }
}

HTTPMessage HTTPMessage::createEmptyRequest() {
    HTTPMessage message;
    // Reserving up front spares the first few headers any reallocation.
    message.headers_.reserve(kUsualHeaderCount);
    return message;
}

HTTPMessage HTTPMessage::createRequest(std::string method, std::string url, std::string version) {
    HTTPMessage message;
    message.method_ = std::move(method);
    message.target_ = std::move(url);
    message.version_ = std::move(version);
    message.sawRequestLine_ = true;
    // Marked complete, so appendData on such a message sends every byte straight to the body.
    message.headerComplete_ = true;
    return message;
}

HTTPMessage HTTPMessage::createResponse(int statusCode, std::optional<std::string> description,
                                        std::string version) {
    HTTPMessage message;
    // A response refuses appendData, which parses only requests.
    message.isRequest_ = false;
    message.headers_.reserve(kUsualHeaderCount);
    message.statusCode_ = statusCode;
    message.description_ =
        description ? std::move(*description) : std::string(reasonPhraseForStatusCode(statusCode));
    message.version_ = std::move(version);
    message.headerComplete_ = true;
    return message;
}

bool HTTPMessage::appendData(std::span<const std::uint8_t> bytes) {
    // The bytes are reinterpreted as chars in place; nothing is copied.
    return appendData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool HTTPMessage::appendData(std::string_view bytes) {
    // Once failed, the message stays failed.
    if (failed_ || !isRequest_) {
        return false;
    }
    while (!bytes.empty() && !headerComplete_) {
        const std::size_t newline = bytes.find('\n');
        // taken includes the LF, so the line handed to appendLine still ends in CR LF.
        const std::size_t taken = newline == std::string_view::npos ? bytes.size() : newline + 1;
        headBytes_ += taken;
        // headBytes_ counts across calls, fragments included, so a head fed in small pieces is
        // capped as well; the first piece that carries the total past 1 MiB fails.
        if (headBytes_ > kMaxHeadBytes) {
            return fail();
        }
        if (newline == std::string_view::npos) {
            pendingLine_.append(bytes);
            return true;
        }
        // The usual caller hands over whole lines, which are parsed in place.
        std::string_view line = bytes.substr(0, taken);
        // Only a line split across calls is copied; a whole one stays a view into the caller's
        // bytes.
        if (!pendingLine_.empty()) {
            pendingLine_.append(line);
            line = pendingLine_;
        }
        bytes.remove_prefix(taken);
        const bool accepted = appendLine(line);
        // Cleared only after appendLine, since line may view pendingLine_ itself.
        pendingLine_.clear();
        if (!accepted) {
            return fail();
        }
    }
    // Bytes after the empty line, in this call or any later one, go to the body unparsed.
    if (!bytes.empty()) {
        body_.insert(body_.end(), bytes.begin(), bytes.end());
    }
    return true;
}

bool HTTPMessage::appendLine(std::string_view line) {
    // Every line ends in CR LF; a lone LF is not a line end of ours.
    if (line.size() < 2 || line[line.size() - 2] != '\r') {
        return false;
    }
    line.remove_suffix(2);
    if (!sawRequestLine_) {
        // Empty lines before the request line are skipped, as robustness
        // asks of a server.
        if (line.empty()) {
            return true;
        }
        const auto requestLine = RequestHeadParser::parseRequestLine(line);
        if (!requestLine) {
            return false;
        }
        method_ = requestLine->method;
        target_ = requestLine->target;
        version_ = requestLine->version;
        sawRequestLine_ = true;
        return true;
    }
    if (line.empty()) {
        // The loop in appendData then stops parsing and moves any remaining bytes to the body.
        headerComplete_ = true;
        return true;
    }
    const auto headerLine = RequestHeadParser::parseHeaderLine(line);
    if (!headerLine) {
        return false;
    }
    // Repeats are matched without regard to case and keep the spelling of the first occurrence.
    const auto existing = findField(headers_, headerLine->name);
    if (existing == headers_.end()) {
        headers_.emplace_back(headerLine->name, headerLine->value);
        return true;
    }
    // A repeated Content-Length or Host fails even when both values agree.
    if (isSingletonHeader(headerLine->name)) {
        return false;
    }
    // Empty list elements carry nothing and are left out.
    if (existing->second.empty()) {
        existing->second = headerLine->value;
    } else if (!headerLine->value.empty()) {
        existing->second.append(", ").append(headerLine->value);
    }
    return true;
}

bool HTTPMessage::fail() {
    failed_ = true;
    pendingLine_.clear();
    // shrink_to_fit releases a partial line's buffer, which can approach the 1 MiB head limit;
    // returning false lets callers write return fail().
    pendingLine_.shrink_to_fit();
    return false;
}

std::optional<std::string> HTTPMessage::version() const {
    if (!headerComplete_) {
        return std::nullopt;
    }
    return version_;
}

std::optional<std::string> HTTPMessage::method() const {
    if (!headerComplete_ || !isRequest_) {
        return std::nullopt;
    }
    return method_;
}

std::optional<RequestTarget> HTTPMessage::url() const {
    if (!headerComplete_ || !isRequest_) {
        return std::nullopt;
    }
    // A new RequestTarget is built from the stored text on each call.
    return RequestTarget(target_);
}

std::optional<std::string_view> HTTPMessage::urlText() const {
    if (!headerComplete_ || !isRequest_) {
        return std::nullopt;
    }
    // The view points into target_ and lasts while the message is alive and unchanged.
    return target_;
}

std::map<std::string, std::string> HTTPMessage::allHeaderFields() const {
    // The map orders by name with case-sensitive keys and loses the header order.
    return {headers_.begin(), headers_.end()};
}

std::optional<std::string> HTTPMessage::headerField(std::string_view name) const {
    const auto value = headerValue(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<std::string_view> HTTPMessage::headerValue(std::string_view name) const {
    const auto it = findField(headers_, name);
    if (it == headers_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void HTTPMessage::setHeaderField(std::string_view name, std::string_view value) {
    const auto it = findField(headers_, name);
    if (it != headers_.end()) {
        // Replacing keeps the existing name's spelling and position; only the value changes.
        it->second = sanitized(value);
    } else {
        // The name is sanitised as well, since it also lands on the wire.
        headers_.emplace_back(sanitized(name), sanitized(value));
    }
}

std::string HTTPMessage::messageData() const {
    std::string data;
    // An estimate to avoid regrowing: about 128 bytes for the start line, 48 per header, plus the
    // body.
    data.reserve(128 + headers_.size() * 48 + body_.size());
    if (isRequest_) {
        fmt::format_to(std::back_inserter(data), "{} {} {}\r\n", method_, target_, version_);
    } else {
        // Example status line: "HTTP/1.1 404 Not Found".
        fmt::format_to(std::back_inserter(data), "{} {} {}\r\n", version_, statusCode_,
                       description_);
    }
    for (const auto& [name, value] : headers_) {
        data.append(name).append(": ").append(value).append("\r\n");
    }
    // The empty line ends the head even when there are no headers.
    data.append("\r\n");
    data.append(body_.begin(), body_.end());
    return data;
}

} // namespace tarvo
