/*
 * Runs the listening server. Creation wires the listening socket to the server, as a weak
 * delegate, and subscribes to connection-death notices. Each accepted socket becomes a connection
 * built by the connection factory from a fresh config snapshot; the connection is kept in a
 * mutex-guarded list until its death notice removes it. Settings are plain fields read and written
 * through the serial server queue. Starting listens and then publishes the network service;
 * stopping withdraws it and, unless told otherwise, stops and releases every connection.
 */
#include "http/HTTPServer.h"

#include <algorithm>
#include <cassert>

#include "http/DocumentRootPath.h"
#include "logging/DDLogMacros.h"

namespace tarvo {

namespace {

constexpr int kLogLevel = logging::LOG_LEVEL_INFO;

} // namespace

std::shared_ptr<HTTPServer> HTTPServer::create() {
    // The constructor is private, which std::make_shared cannot reach, so the shared pointer is
    // built from a plain new.
    auto server = std::shared_ptr<HTTPServer>(new HTTPServer());
    // The socket holds its delegate weakly, so it does not keep the server alive.
    server->asyncSocket_ = net::GCDAsyncSocket::create(
        std::weak_ptr<net::GCDAsyncSocketDelegate>(server), server->serverQueue_);
    std::weak_ptr<HTTPServer> weakServer = server;
    server->didDieObserver_ = HTTPNotificationCenter::defaultCenter().addObserver(
        kHTTPConnectionDidDieNotification, [weakServer](const std::shared_ptr<void>& object) {
            if (auto s = weakServer.lock()) {
                s->connectionDidDie(object);
            }
        });
    return server;
}

HTTPServer::HTTPServer()
    : serverQueue_(dispatch::DispatchQueue::create("HTTPServer")),
      connectionQueue_(dispatch::DispatchQueue::create("HTTPConnection")),
      connectionClass_(HTTPConnection::connectionClass<HTTPConnection>()) {
}

HTTPServer::~HTTPServer() {
    // Unsubscribes before tearing down; a post already under way fails to lock the weak pointer
    // because the server's count is zero.
    HTTPNotificationCenter::defaultCenter().removeObserver(didDieObserver_);
    // Captures a raw this, because shared_from_this cannot be used inside a destructor.
    serverQueue_->sync([this] { stopOnQueue(false); });
    if (asyncSocket_) {
        asyncSocket_->synchronouslySetDelegate({}, nullptr);
    }
}

std::uint16_t HTTPServer::port() const {
    return get(&HTTPServer::port_);
}

void HTTPServer::setPort(std::uint16_t port) {
    set(&HTTPServer::port_, port);
}

std::optional<std::string> HTTPServer::documentRoot() const {
    return get(&HTTPServer::documentRoot_);
}

void HTTPServer::setDocumentRoot(std::optional<std::string> documentRoot) {
    // Null and the empty string are stored as given; only a non-empty root is standardised.
    if (documentRoot && !documentRoot->empty()) {
        documentRoot = DocumentRootPath::standardize(*documentRoot);
    }
    set(&HTTPServer::documentRoot_, std::move(documentRoot));
}

HTTPConnectionClass HTTPServer::connectionClass() const {
    return get(&HTTPServer::connectionClass_);
}

void HTTPServer::setConnectionClass(HTTPConnectionClass connectionClass) {
    set(&HTTPServer::connectionClass_, std::move(connectionClass));
}

std::optional<std::string> HTTPServer::interface() const {
    return get(&HTTPServer::interface_);
}

void HTTPServer::setInterface(std::optional<std::string> interface) {
    set(&HTTPServer::interface_, std::move(interface));
}

std::string HTTPServer::domain() const {
    return get(&HTTPServer::domain_);
}

void HTTPServer::setDomain(std::string domain) {
    set(&HTTPServer::domain_, std::move(domain));
}

std::string HTTPServer::name() const {
    return get(&HTTPServer::name_);
}

void HTTPServer::setName(std::string name) {
    set(&HTTPServer::name_, std::move(name));
}

std::optional<std::string> HTTPServer::type() const {
    return get(&HTTPServer::type_);
}

void HTTPServer::setType(std::optional<std::string> type) {
    set(&HTTPServer::type_, std::move(type));
}

std::optional<TXTRecordDictionary> HTTPServer::txtRecordDictionary() const {
    return get(&HTTPServer::txtRecordDictionary_);
}

void HTTPServer::setTXTRecordDictionary(std::optional<TXTRecordDictionary> dictionary) {
    // Stored by hand rather than through set() so that a live publication gets the new TXT data in
    // the same queued step.
    serverQueue_->async([self = shared_from_this(), d = std::move(dictionary)]() mutable {
        self->txtRecordDictionary_ = std::move(d);
        if (self->netService_) {
            self->netService_->setTXTRecordData(self->txtRecordDictionary_);
        }
    });
}

std::optional<std::string> HTTPServer::publishedName() const {
    return serverQueue_->syncResult([this]() -> std::optional<std::string> {
        return netService_ ? netService_->publishedName() : std::nullopt;
    });
}

bool HTTPServer::start(Error* error) {
    return serverQueue_->syncResult([this, error] {
        const auto listening = asyncSocket_->acceptOnInterface(interface_, port_);
        if (!listening) {
            DDLogError(kLogLevel, "{}: Failed to start HTTP Server: {}", "HTTPServer",
                       listening.error().toString());
            if (error != nullptr) {
                *error = listening.error();
            }
            return false;
        }
        DDLogInfo(kLogLevel, "{}: Started HTTP server on port {}", "HTTPServer",
                  asyncSocket_->localPort());
        isRunning_ = true;
        // Runs after the socket is listening, so the published port is the real one; with port_ 0,
        // the system picks the port and localPort() reports it.
        publishBonjour();
        return true;
    });
}

void HTTPServer::stop(bool keepExistingConnections) {
    serverQueue_->sync([this, keepExistingConnections] { stopOnQueue(keepExistingConnections); });
}

void HTTPServer::stopOnQueue(bool keepExistingConnections) {
    unpublishBonjour();
    asyncSocket_->disconnect();
    isRunning_ = false;
    if (!keepExistingConnections) {
        // Connections are released outside connectionsLock_, because a dying connection posts its
        // notice, and connectionDidDie takes that same non-recursive mutex.
        std::vector<std::shared_ptr<HTTPConnection>> stopped;
        {
            std::lock_guard lock(connectionsLock_);
            for (const auto& connection : connections_) {
                connection->stop();
            }
            stopped.swap(connections_);
        }
        // Released outside the lock: a connection may end right here.
    }
}

bool HTTPServer::isRunning() const {
    return get(&HTTPServer::isRunning_);
}

std::uint16_t HTTPServer::listeningPort() const {
    return serverQueue_->syncResult(
        [this]() -> std::uint16_t { return isRunning_ ? asyncSocket_->localPort() : 0; });
}

// The list has its own mutex rather than living on the server queue, so that death notices posted
// from any thread can edit it.
std::size_t HTTPServer::numberOfHTTPConnections() const {
    std::lock_guard lock(connectionsLock_);
    return connections_.size();
}

void HTTPServer::socketDidAcceptNewSocket(const std::shared_ptr<net::GCDAsyncSocket>& /*sock*/,
                                          std::shared_ptr<net::GCDAsyncSocket> newSocket) {
    // A null connection from the factory means the socket is dropped. config() is legal here
    // because this delegate call arrives on the server queue.
    auto connection = connectionClass_(std::move(newSocket), config());
    if (!connection) {
        return;
    }
    {
        std::lock_guard lock(connectionsLock_);
        // The connection is listed before start(), so a connection that dies at once still finds
        // itself in the list to be removed.
        connections_.push_back(connection);
    }
    // Called outside the lock, since start() may end up in connectionDidDie, which locks it.
    connection->start();
}

void HTTPServer::connectionDidDie(const std::shared_ptr<void>& connection) {
    // Declared before the lock guard, so it is destroyed after the guard and the last reference
    // drops with the mutex already free.
    std::shared_ptr<HTTPConnection> removed;
    std::lock_guard lock(connectionsLock_);
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [&](const auto& c) { return c.get() == connection.get(); });
    if (it != connections_.end()) {
        removed = std::move(*it);
        connections_.erase(it);
    }
}

void HTTPServer::publishBonjour() {
    // Without a type, nothing is published and netService_ stays null.
    if (!type_) {
        return;
    }
    netService_ =
        std::make_unique<HTTPNetService>(domain_, *type_, name_, asyncSocket_->localPort());
    netService_->setTXTRecordData(txtRecordDictionary_);
    if (const auto published = netService_->publish(); !published) {
        DDLogWarn(kLogLevel, "Failed to Publish Service: domain({}) type({}) name({}) - {}",
                  domain_, *type_, name_, published.error().toString());
        // A failed publication leaves no service behind, so publishedName() reports null.
        netService_.reset();
        return;
    }
    DDLogInfo(kLogLevel, "Bonjour Service Published: domain({}) type({}) name({})", domain_, *type_,
              name_);
}

void HTTPServer::unpublishBonjour() {
    if (netService_) {
        netService_->stop();
        netService_.reset();
    }
}

void HTTPServer::republishBonjour() {
    // The shared pointer keeps the server alive until the queued step has run.
    serverQueue_->async([self = shared_from_this()] {
        self->unpublishBonjour();
        self->publishBonjour();
    });
}

SharesConfig HTTPServer::sharesConfig() const {
    return get(&HTTPServer::sharesConfig_);
}

std::optional<std::string> HTTPServer::shareCreds() const {
    return get(&HTTPServer::shareCreds_);
}

void HTTPServer::loadShares() {
    replaceShareConfiguration(ShareConfiguration::load());
}

void HTTPServer::replaceShareConfiguration(ShareConfiguration configuration) {
    serverQueue_->async([self = shared_from_this(), c = std::move(configuration)]() mutable {
        // Both values change in one step on the serial queue, so config() never sees one without
        // the other.
        self->sharesConfig_ = std::move(c.sharesConfig);
        self->shareCreds_ = std::move(c.shareCreds);
    });
}

std::shared_ptr<const HTTPConfig> HTTPServer::config() const {
    // Reads the fields directly, which is only sound on the server queue.
    assert(serverQueue_->isCurrent());
    // In a const method, shared_from_this yields a pointer to a const server; the snapshot stores
    // a non-const one.
    return std::make_shared<const HTTPConfig>(
        std::const_pointer_cast<HTTPServer>(shared_from_this()), documentRoot_, sharesConfig_,
        shareCreds_, connectionQueue_);
}

} // namespace tarvo
