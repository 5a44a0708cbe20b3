#pragma once

#include "tool/network/HostNameSources.h"

namespace tarvo::tool {

// Names chosen by a test; nothing where a field is empty.
struct FakeHostNameSources : HostNameSources {
    std::optional<std::string> host;
    std::optional<std::string> local;
    std::optional<std::string> netbios;
    std::optional<std::string> address;

    std::optional<std::string> hostName() override { return host; }
    std::optional<std::string> localHostName() override { return local; }
    std::optional<std::string> netbiosName() override { return netbios; }
    std::optional<std::string> primaryIPv4Address() override { return address; }
};

} // namespace tarvo::tool
