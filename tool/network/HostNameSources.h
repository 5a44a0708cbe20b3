#pragma once

#include <optional>
#include <string>

namespace tarvo::tool {

// Where this machine's names come from before any fallback file is read.
// Each answer is nothing when the source has no (non-empty) value.
class HostNameSources {
public:
    virtual ~HostNameSources() = default;

    // The system host name, whole (with any domain part).
    virtual std::optional<std::string> hostName() = 0;
    // The name announced on the local link by multicast DNS.
    virtual std::optional<std::string> localHostName() = 0;
    // The SMB server's effective NetBIOS name.
    virtual std::optional<std::string> netbiosName() = 0;
    // The primary IPv4 address, dotted.
    virtual std::optional<std::string> primaryIPv4Address() = 0;
};

} // namespace tarvo::tool
