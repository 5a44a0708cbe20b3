#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/Result.h"

namespace tarvo {

// A TXT record as a dictionary of key to value.
using TXTRecordDictionary = std::map<std::string, std::string>;

// The server's own publication as a network service. This build has no
// network-service API of its own (the daemon registers with DNS-SD itself),
// so publishing always reports that publication is unavailable; a server
// without a service type never gets this far.
class HTTPNetService {
public:
    HTTPNetService(std::string domain, std::string type, std::string name, std::uint16_t port);

    // Publishes the service; the error says why it could not be.
    Result<void> publish();
    void stop();
    void setTXTRecordData(const std::optional<TXTRecordDictionary>& txtRecord);

    const std::string& domain() const { return domain_; }
    const std::string& type() const { return type_; }
    // The name the service is published under; null while unpublished.
    std::optional<std::string> publishedName() const {
        return published_ ? std::optional(name_) : std::nullopt;
    }

private:
    std::string domain_;
    std::string type_;
    std::string name_;
    std::uint16_t port_;
    bool published_ = false;
    std::optional<TXTRecordDictionary> txtRecord_;
};

} // namespace tarvo
