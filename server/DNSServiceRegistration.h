#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Result.h"

namespace tarvo {

// The daemon's DNS-SD registration: name "TarvoLibraryServer", type
// "_http._tcp", default domain, this host, all interfaces, no TXT record.
// Name conflicts are resolved by the service's automatic renaming. The
// registration lasts as long as the object.
class DNSServiceRegistration {
public:
    static constexpr const char* kServiceName = "TarvoLibraryServer";
    static constexpr const char* kServiceType = "_http._tcp";

    // Registers the service on `port`; the error's code is the DNS-SD error.
    static Result<std::unique_ptr<DNSServiceRegistration>> create(std::uint16_t port);
    ~DNSServiceRegistration();

    DNSServiceRegistration(const DNSServiceRegistration&) = delete;
    DNSServiceRegistration& operator=(const DNSServiceRegistration&) = delete;

private:
    struct Reference;
    explicit DNSServiceRegistration(Reference* reference);
    Reference* reference_;
};

} // namespace tarvo
