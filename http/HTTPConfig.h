#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/PlistValue.h"

namespace tarvo {

class HTTPServer;

// The shares list: a dictionary from share name to a dictionary whose "Path"
// is the shared folder. Null when the list is missing or unusable.
using SharesConfig = std::shared_ptr<const PlistValue>;

// The configuration snapshot a connection receives when it is accepted. It
// never changes afterwards, so a connection reads it without locks.
class HTTPConfig {
public:
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
               SharesConfig sharesConfig, std::optional<std::string> shareCreds,
               std::shared_ptr<dispatch::DispatchQueue> queue);

    // The server that accepted the connection (not owned).
    std::shared_ptr<HTTPServer> server() const { return server_.lock(); }
    // Path-standardised; the daemon never sets one.
    const std::optional<std::string>& documentRoot() const { return documentRoot_; }
    const SharesConfig& sharesConfig() const { return sharesConfig_; }
    const std::optional<std::string>& shareCreds() const { return shareCreds_; }
    const std::shared_ptr<dispatch::DispatchQueue>& queue() const { return queue_; }

private:
    std::weak_ptr<HTTPServer> server_;
    std::optional<std::string> documentRoot_;
    SharesConfig sharesConfig_;
    std::optional<std::string> shareCreds_;
    std::shared_ptr<dispatch::DispatchQueue> queue_;
};

} // namespace tarvo
