#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/RequestTarget.h"

namespace tarvo {

// One HTTP/1.x message: a request parsed from the bytes of its head, or a
// request or response built from parts and serialised in wire form.
//
// A request is parsed by feeding it bytes through appendData() (the
// connection hands over one line at a time, each with its CR LF) and testing
// isHeaderComplete() after each call. The parser is strict: anything that
// cannot belong to a valid request head makes appendData() return false,
// and every later call returns false as well.
class HTTPMessage {
public:
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    static constexpr std::string_view kVersion1_0 = "HTTP/1.0";
    static constexpr std::string_view kVersion1_1 = "HTTP/1.1";

    // An empty request ready to receive the bytes of its head.
    static HTTPMessage createEmptyRequest();
    // A complete request built from parts (no parsing is done).
    static HTTPMessage createRequest(std::string method, std::string url,
                                     std::string version = std::string(kVersion1_1));
    // A response; without a description the status line carries the standard
    // reason phrase of the code.
    static HTTPMessage createResponse(int statusCode,
                                      std::optional<std::string> description = std::nullopt,
                                      std::string version = std::string(kVersion1_1));

    // The standard reason phrase of a status code ("Not Found"), or "" when
    // the code has none.
    static std::string_view reasonPhraseForStatusCode(int statusCode);

    // Appends raw bytes of a request head; false when they cannot be part of
    // a valid request. Bytes after the empty line that ends the head are
    // kept as the body.
    bool appendData(std::span<const std::uint8_t> bytes);
    bool appendData(std::string_view bytes);

    bool isRequest() const { return isRequest_; }
    // True once the empty line ending the head has been appended (always
    // true for a message built from parts).
    bool isHeaderComplete() const { return headerComplete_; }

    // The request line's parts; null until the head is complete.
    std::optional<std::string> version() const;
    std::optional<std::string> method() const;
    std::optional<RequestTarget> url() const;
    // The request target as sent, viewed in place; null until the head is
    // complete.
    std::optional<std::string_view> urlText() const;

    // The code of a response; 0 for a request.
    int statusCode() const { return statusCode_; }
    const std::string& statusDescription() const { return description_; }

    // Every header in the order first set. A request head that repeats a
    // name is kept as one field whose values are joined with ", ".
    const HeaderFields& headerFields() const { return headers_; }
    std::map<std::string, std::string> allHeaderFields() const;
    // The value of a header, looked up without regard to case; null when
    // absent.
    std::optional<std::string> headerField(std::string_view name) const;
    // The same, viewed in place (valid while the message is unchanged).
    std::optional<std::string_view> headerValue(std::string_view name) const;
    // Sets a header, replacing the value of any header of that name (in any
    // case) in place.
    void setHeaderField(std::string_view name, std::string_view value);

    // The message in wire form: start line, one "Name: value" line per
    // header, the empty line, then the body.
    std::string messageData() const;

    const std::vector<std::uint8_t>& body() const { return body_; }
    void setBody(std::vector<std::uint8_t> body) { body_ = std::move(body); }

private:
    HTTPMessage() = default;

    bool appendLine(std::string_view line);
    bool fail();

    bool isRequest_ = true;
    bool headerComplete_ = false;
    bool failed_ = false;
    bool sawRequestLine_ = false;
    // Bytes of a line whose CR LF has not arrived yet.
    std::string pendingLine_;
    std::size_t headBytes_ = 0;

    std::string method_;
    std::string target_;
    std::string version_;
    int statusCode_ = 0;
    std::string description_;
    HeaderFields headers_;
    std::vector<std::uint8_t> body_;
};

} // namespace tarvo
