/*
 * Holds a service's domain, type, name and port; publish() always returns an error and never sets
 * published_, so publishedName() stays null, while stop() and the TXT setter only update stored
 * state.
 */
#include "http/HTTPNetService.h"

#include <utility>

namespace tarvo {

HTTPNetService::HTTPNetService(std::string domain, std::string type, std::string name,
                               std::uint16_t port)
    : domain_(std::move(domain)), type_(std::move(type)), name_(std::move(name)), port_(port) {
}

Result<void> HTTPNetService::publish() {
    return Error{"NSNetServicesErrorDomain", -72004,
                 "network-service publication is not available in this build",
                 "no publication API for port " + std::to_string(port_)};
}

void HTTPNetService::stop() {
    published_ = false;
}

void HTTPNetService::setTXTRecordData(const std::optional<TXTRecordDictionary>& txtRecord) {
    txtRecord_ = txtRecord;
}

} // namespace tarvo
