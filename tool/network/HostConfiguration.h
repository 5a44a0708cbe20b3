#pragma once

#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace tarvo::tool {

class HostNameSources;

// The system-configuration lookups behind the machine's names, each from its
// live source first and then from its preference file under the system root.
// Nothing is cached: every call reads afresh.
class HostConfiguration {
public:
    static constexpr const char* kNetbiosNameKey = "NetBIOSName";
    static constexpr const char* kLocalHostNameKey = "LocalHostName";
    static constexpr const char* kSmbServerPlist =
        "/Library/Preferences/SystemConfiguration/com.apple.smb.server.plist";
    static constexpr const char* kPreferencesPlist =
        "/Library/Preferences/SystemConfiguration/preferences.plist";

    explicit HostConfiguration(HostNameSources& sources) : sources_(sources) {}

    HostNameSources& sources() { return sources_; }

    // The SMB server's global settings: {"NetBIOSName": name} when the
    // server reports one, else empty.
    PlistValue::Dictionary smb_copy_global_configuration();

    // The host names: {"LocalHostName": name} when one is announced, else
    // empty (and logged).
    PlistValue::Dictionary copy_host_names_configuration();

    // The NetBIOS name: the server's, else the SMB server preference file's.
    std::optional<std::string> netbiosName();

    // The local host name: the announced one, else the one in the system
    // preferences file (System → Network → HostNames → LocalHostName).
    std::optional<std::string> localHostName();

    // The primary IPv4 address; no fallback.
    std::optional<std::string> primaryIPAddress();

private:
    HostNameSources& sources_;
};

} // namespace tarvo::tool
