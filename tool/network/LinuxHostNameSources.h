#pragma once

#include "tool/network/HostNameSources.h"

namespace tarvo::tool {

class CommandRunner;

// This machine's names: gethostname, the running Avahi daemon, Samba's
// testparm (through the tool's command runner) and the default route.
class LinuxHostNameSources : public HostNameSources {
public:
    explicit LinuxHostNameSources(CommandRunner& runner) : runner_(runner) {}

    std::optional<std::string> hostName() override;
    std::optional<std::string> localHostName() override;
    std::optional<std::string> netbiosName() override;
    std::optional<std::string> primaryIPv4Address() override;

private:
    CommandRunner& runner_;
};

} // namespace tarvo::tool
