#include "http/HTTPFileResponse.h"

#include "http/HTTPDate.h"

namespace tarvo {

std::shared_ptr<HTTPFileResponse> HTTPFileResponse::create(const std::optional<std::string>&,
                                                           std::weak_ptr<HTTPResponseDelegate>) {
    return nullptr;
}

HTTPFileResponse::HTTPFileResponse(std::string filePath,
                                   std::weak_ptr<HTTPResponseDelegate> connection)
    : connection_(std::move(connection)), filePath_(std::move(filePath)) {
}

HTTPFileResponse::~HTTPFileResponse() = default;

void HTTPFileResponse::setOffset(std::uint64_t) {
}

net::SocketData HTTPFileResponse::readDataOfLength(std::size_t) {
    return {};
}

HTTPHeaderMap HTTPFileResponse::httpHeaders() const {
    return {};
}

void HTTPFileResponse::abort() {
}

std::string HTTPFileResponse::dateAsString(std::chrono::system_clock::time_point time) {
    return HTTPDate::stringFromTime(time);
}

bool HTTPFileResponse::openFileIfNeeded() {
    return false;
}

} // namespace tarvo
