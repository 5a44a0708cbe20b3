#include "http/HTTPServer.h"

#include <cassert>

namespace tarvo {

std::shared_ptr<HTTPServer> HTTPServer::create() {
    return std::shared_ptr<HTTPServer>(new HTTPServer());
}

HTTPServer::HTTPServer()
    : serverQueue_(dispatch::DispatchQueue::create("HTTPServer")),
      connectionQueue_(dispatch::DispatchQueue::create("HTTPConnection")) {
}

std::uint16_t HTTPServer::port() const {
    return serverQueue_->syncResult([this] { return port_; });
}

void HTTPServer::setPort(std::uint16_t port) {
    serverQueue_->async([self = shared_from_this(), port] { self->port_ = port; });
}

std::optional<std::string> HTTPServer::documentRoot() const {
    return serverQueue_->syncResult([this] { return documentRoot_; });
}

void HTTPServer::setDocumentRoot(std::optional<std::string> documentRoot) {
    serverQueue_->async([self = shared_from_this(), root = std::move(documentRoot)]() mutable {
        self->documentRoot_ = std::move(root);
    });
}

bool HTTPServer::start(Error* /*error*/) {
    // The listening socket joins here once the socket layer is in place;
    // until then the server only holds its configuration.
    serverQueue_->sync([this] { isRunning_ = true; });
    return true;
}

bool HTTPServer::isRunning() const {
    return serverQueue_->syncResult([this] { return isRunning_; });
}

SharesConfig HTTPServer::sharesConfig() const {
    return serverQueue_->syncResult([this] { return sharesConfig_; });
}

std::optional<std::string> HTTPServer::shareCreds() const {
    return serverQueue_->syncResult([this] { return shareCreds_; });
}

void HTTPServer::loadShares() {
    replaceShareConfiguration(ShareConfiguration::load());
}

void HTTPServer::replaceShareConfiguration(ShareConfiguration configuration) {
    serverQueue_->async([self = shared_from_this(), c = std::move(configuration)]() mutable {
        self->sharesConfig_ = std::move(c.sharesConfig);
        self->shareCreds_ = std::move(c.shareCreds);
    });
}

std::shared_ptr<const HTTPConfig> HTTPServer::config() const {
    assert(serverQueue_->isCurrent());
    return std::make_shared<const HTTPConfig>(
        std::const_pointer_cast<HTTPServer>(shared_from_this()), documentRoot_, sharesConfig_,
        shareCreds_, connectionQueue_);
}

} // namespace tarvo
