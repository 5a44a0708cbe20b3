#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/HTTPConfig.h"
#include "http/HTTPConnection.h"
#include "http/HTTPNetService.h"
#include "http/HTTPNotificationCenter.h"
#include "http/ShareConfiguration.h"
#include "net/GCDAsyncSocket.h"
#include "net/GCDAsyncSocketDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace tarvo {

// The listening HTTP server. Its fields are owned by the serial queue
// "HTTPServer"; every connection runs on the one serial queue
// "HTTPConnection" and receives an HTTPConfig snapshot when it is accepted.
// The list of live connections is what keeps them alive; a connection
// leaves it when it posts "HTTPConnectionDidDie".
class HTTPServer : public net::GCDAsyncSocketDelegate,
                   public std::enable_shared_from_this<HTTPServer> {
public:
    static std::shared_ptr<HTTPServer> create();
    ~HTTPServer() override;

    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    const std::shared_ptr<dispatch::DispatchQueue>& serverQueue() const { return serverQueue_; }
    const std::shared_ptr<dispatch::DispatchQueue>& connectionQueue() const {
        return connectionQueue_;
    }

    // Getters run synchronously on the server queue, setters asynchronously;
    // port and interface take effect at the next start.
    std::uint16_t port() const;
    void setPort(std::uint16_t port);
    // The root is stored path-standardised.
    std::optional<std::string> documentRoot() const;
    void setDocumentRoot(std::optional<std::string> documentRoot);
    HTTPConnectionClass connectionClass() const;
    void setConnectionClass(HTTPConnectionClass connectionClass);
    // Null listens on every interface.
    std::optional<std::string> interface() const;
    void setInterface(std::optional<std::string> interface);

    // Publication as a network service, which happens only when a type is set.
    std::string domain() const;
    void setDomain(std::string domain);
    std::string name() const;
    void setName(std::string name);
    std::optional<std::string> type() const;
    void setType(std::optional<std::string> type);
    std::optional<TXTRecordDictionary> txtRecordDictionary() const;
    // Also replaces the TXT data of a current publication.
    void setTXTRecordDictionary(std::optional<TXTRecordDictionary> dictionary);
    // Null when nothing is published.
    std::optional<std::string> publishedName() const;
    void republishBonjour();

    // Listens on the interface and port; false (with the socket layer's
    // error when asked for) when it cannot.
    bool start(Error* error = nullptr);
    // Stops listening; existing connections are stopped unless kept.
    void stop(bool keepExistingConnections = false);
    bool isRunning() const;
    // The socket's actual port while running, else 0.
    std::uint16_t listeningPort() const;
    std::size_t numberOfHTTPConnections() const;

    // The current share configuration, read on the server queue.
    SharesConfig sharesConfig() const;
    std::optional<std::string> shareCreds() const;

    // Reads the shares list and the credentials file on the calling thread,
    // then replaces both values on the server queue. A reload always
    // replaces both: nothing of a previous configuration is kept.
    void loadShares();

    // Queues the replacement of both values on the server queue.
    void replaceShareConfiguration(ShareConfiguration configuration);

    // A new snapshot for one accepted connection. Must run on the server queue.
    std::shared_ptr<const HTTPConfig> config() const;

    // The listening socket's delegate call (on the server queue).
    void socketDidAcceptNewSocket(const std::shared_ptr<net::GCDAsyncSocket>& sock,
                                  std::shared_ptr<net::GCDAsyncSocket> newSocket) override;

private:
    HTTPServer();

    // A field read synchronously, or replaced asynchronously, on the server queue.
    template <typename T> T get(T HTTPServer::*field) const {
        return serverQueue_->syncResult([this, field] { return this->*field; });
    }
    template <typename T> void set(T HTTPServer::*field, T value) {
        serverQueue_->async([self = shared_from_this(), field, v = std::move(value)]() mutable {
            (*self).*field = std::move(v);
        });
    }

    void connectionDidDie(const std::shared_ptr<void>& connection);
    // On the server queue.
    void stopOnQueue(bool keepExistingConnections);
    void publishBonjour();
    void unpublishBonjour();

    std::shared_ptr<dispatch::DispatchQueue> serverQueue_;
    std::shared_ptr<dispatch::DispatchQueue> connectionQueue_;
    std::shared_ptr<net::GCDAsyncSocket> asyncSocket_;
    HTTPNotificationCenter::Token didDieObserver_ = 0;

    // Touched only on serverQueue_.
    std::optional<std::string> shareCreds_;
    SharesConfig sharesConfig_;
    std::optional<std::string> documentRoot_;
    HTTPConnectionClass connectionClass_;
    std::optional<std::string> interface_;
    std::uint16_t port_ = 0;
    std::unique_ptr<HTTPNetService> netService_;
    std::string domain_ = "local.";
    std::optional<std::string> type_;
    std::string name_;
    std::optional<TXTRecordDictionary> txtRecordDictionary_;
    bool isRunning_ = false;

    mutable std::mutex connectionsLock_;
    std::vector<std::shared_ptr<HTTPConnection>> connections_;
};

} // namespace tarvo
