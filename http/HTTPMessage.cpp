#include "http/HTTPMessage.h"

namespace tarvo {

HTTPMessage HTTPMessage::createEmptyRequest() {
    return HTTPMessage();
}

HTTPMessage HTTPMessage::createRequest(std::string method, std::string url, std::string version) {
    HTTPMessage message;
    message.method_ = std::move(method);
    message.target_ = std::move(url);
    message.version_ = std::move(version);
    message.headerComplete_ = true;
    return message;
}

HTTPMessage HTTPMessage::createResponse(int statusCode, std::optional<std::string> description,
                                        std::string version) {
    HTTPMessage message;
    message.isRequest_ = false;
    message.statusCode_ = statusCode;
    message.description_ = description ? std::move(*description) : std::string();
    message.version_ = std::move(version);
    message.headerComplete_ = true;
    return message;
}

std::string_view HTTPMessage::reasonPhraseForStatusCode(int) {
    return {};
}

bool HTTPMessage::appendData(std::span<const std::uint8_t> bytes) {
    return appendData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool HTTPMessage::appendData(std::string_view) {
    return false;
}

std::optional<std::string> HTTPMessage::version() const {
    return std::nullopt;
}
std::optional<std::string> HTTPMessage::method() const {
    return std::nullopt;
}
std::optional<RequestTarget> HTTPMessage::url() const {
    return std::nullopt;
}
std::map<std::string, std::string> HTTPMessage::allHeaderFields() const {
    return {};
}
std::optional<std::string> HTTPMessage::headerField(std::string_view) const {
    return std::nullopt;
}
void HTTPMessage::setHeaderField(std::string_view, std::string_view) {
}
std::string HTTPMessage::messageData() const {
    return {};
}

} // namespace tarvo
