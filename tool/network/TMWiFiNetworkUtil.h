#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/WiFiInterface.h"

namespace tarvo::support {
class TRLogReceiver;
}

namespace tarvo::tool {

// Joining Wi-Fi networks and forgetting remembered ones on the machine's
// default Wi-Fi interface. Every operation answers NO, touching nothing, on
// a machine without Wi-Fi or with its radio off.
class TMWiFiNetworkUtil {
public:
    static constexpr const char* kRightName = "system.preferences";
    // Interaction allowed, extend rights, pre-authorize.
    static constexpr std::uint32_t kRightFlags = 19;

    // Log lines go to `log` (the shared logger in the tool).
    TMWiFiNetworkUtil(network::WiFiClient& client, support::TRLogReceiver& log);

    bool haveConfigurableWifi();
    bool joinNetworkWithSSID(const std::string& ssid);
    // Forgets the first remembered network whose name begins with the part
    // of `ssid` before its first "."; leaves the current network first.
    bool removeNetworkWithSSID(const std::string& ssid);
    // Forgets every remembered network named exactly as one of `ssids`.
    bool removeMutipleNetworksWithSSIDs(const std::vector<std::string>& ssids);

    bool joinNetwork(const std::optional<network::WiFiNetwork>& network,
                     network::WiFiInterface& interface);
    network::WiFiConfiguration getFixedConfig(const std::string& prefix,
                                              network::WiFiInterface& interface);
    bool commitConfigChanges(const std::optional<network::WiFiConfiguration>& configuration,
                             network::WiFiInterface& interface,
                             const std::optional<network::WiFiAuthorization>& authorization);

private:
    network::WiFiAuthorization authorization() const;
    bool commitAndRejoin(const network::WiFiConfiguration& configuration,
                         network::WiFiInterface& interface,
                         const network::WiFiAuthorization& authorization);
    void debug(const std::string& message);

    network::WiFiClient& client_;
    support::TRLogReceiver& log_;
};

} // namespace tarvo::tool
