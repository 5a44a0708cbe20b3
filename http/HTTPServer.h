#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "http/HTTPConfig.h"
#include "http/ShareConfiguration.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace tarvo {

// The listening HTTP server. Its fields are owned by the serial queue
// "HTTPServer"; every connection runs on the one serial queue
// "HTTPConnection" and receives an HTTPConfig snapshot when it is accepted.
class HTTPServer : public std::enable_shared_from_this<HTTPServer> {
public:
    static std::shared_ptr<HTTPServer> create();

    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    const std::shared_ptr<dispatch::DispatchQueue>& serverQueue() const { return serverQueue_; }
    const std::shared_ptr<dispatch::DispatchQueue>& connectionQueue() const {
        return connectionQueue_;
    }

    // Getters run synchronously on the server queue, setters asynchronously.
    std::uint16_t port() const;
    void setPort(std::uint16_t port);
    std::optional<std::string> documentRoot() const;
    void setDocumentRoot(std::optional<std::string> documentRoot);

    bool start(Error* error = nullptr);
    bool isRunning() const;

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

private:
    HTTPServer();

    std::shared_ptr<dispatch::DispatchQueue> serverQueue_;
    std::shared_ptr<dispatch::DispatchQueue> connectionQueue_;

    // Touched only on serverQueue_.
    std::optional<std::string> shareCreds_;
    SharesConfig sharesConfig_;
    std::optional<std::string> documentRoot_;
    std::uint16_t port_ = 0;
    bool isRunning_ = false;
};

} // namespace tarvo
