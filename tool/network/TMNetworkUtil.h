#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {
class UserDefaults;
}

namespace tarvo::tool {

class HostConfiguration;

// The names under which this machine answers, and the choice of the best one
// for a share's network path by a string of method letters:
// "l" local host name, "g" host name, "n" NetBIOS name, "i" IPv4 address.
class TMNetworkUtil {
public:
    static constexpr std::string_view kDefaultMethods = "lgni";
    static constexpr const char* kShareMethodsKey = "shareMethods";
    static constexpr const char* kRememberedSmbNameKey = "rememberedSmbName";

    // `defaults` holds "shareMethods" and the remembered NetBIOS name (the
    // program's standard defaults).
    TMNetworkUtil(HostConfiguration& configuration, UserDefaults& defaults);

    // The system host name up to its first "."; empty when unreadable.
    std::string currentHostname();
    std::optional<std::string> currentLocalHostName();
    std::optional<std::string> currentNetBiosName();
    std::optional<std::string> currentIPAddress();

    std::optional<std::string> rememberedNetBiosName();
    // Stores the name (nothing removes it) at once.
    void setRememberedNetBiosName(const std::optional<std::string>& name);
    void rememberCurrentNetBiosName();
    // The remembered name equals the current one exactly; NO when nothing
    // is remembered.
    bool rememberedNetBiosNameIsSameAsCurrent();

    // The first non-empty candidate of `methods` (letters in any case), else
    // the IPv4 address.
    std::optional<std::string> _hostStringForMethods(std::string_view methods);

    // _hostStringForMethods with "shareMethods", or "lgni" when that is
    // missing or empty.
    std::optional<std::string> bestHostNameForLocalSharing();

private:
    HostConfiguration& configuration_;
    UserDefaults& defaults_;
};

} // namespace tarvo::tool
