/*
 * Registers the daemon's service with DNS-SD and ties the registration to one object's lifetime.
 * create fills a Reference holding the service handle and hands it to the object, whose destructor
 * releases the handle and then frees the Reference.
 */
#include "server/DNSServiceRegistration.h"

#include <arpa/inet.h>
#include <cstdlib>

#include <dns_sd.h>

namespace tarvo {

struct DNSServiceRegistration::Reference {
    DNSServiceRef ref = nullptr;
};

Result<std::unique_ptr<DNSServiceRegistration>> DNSServiceRegistration::create(std::uint16_t port) {
    // The compatibility layer warns on standard error at every registration
    // unless told that the program knows what it uses.
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);

    // Until it is released, the unique_ptr frees the Reference if registration fails.
    auto reference = std::make_unique<Reference>();
    // The port is passed in network byte order.
    const DNSServiceErrorType status = DNSServiceRegister(
        &reference->ref, 0, kDNSServiceInterfaceIndexAny, kServiceName, kServiceType, nullptr,
        nullptr, htons(port), 0, nullptr, nullptr, nullptr);
    if (status != kDNSServiceErr_NoError) {
        return Error{
            "DNSServiceErrorDomain", static_cast<int>(status), "DNS-SD registration failed", {}};
    }
    return std::unique_ptr<DNSServiceRegistration>(new DNSServiceRegistration(reference.release()));
}

DNSServiceRegistration::DNSServiceRegistration(Reference* reference) : reference_(reference) {
}

DNSServiceRegistration::~DNSServiceRegistration() {
    if (reference_->ref != nullptr) {
        DNSServiceRefDeallocate(reference_->ref);
    }
    delete reference_;
}

} // namespace tarvo
