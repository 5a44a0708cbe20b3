#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/network/WiFiInterface.h"

namespace tarvo::network {

class NetworkManagerBus;

// One NetworkManager Wi-Fi device. Power is the Wi-Fi radio switch; the
// remembered networks are the saved Wi-Fi connection profiles in
// NetworkManager's order; joining activates a saved profile for the network,
// or adds one; leaving deactivates the device's connection; a commit deletes
// the profiles the configuration no longer lists (NetworkManager checks the
// caller's right to do so).
class NetworkManagerWiFiInterface : public WiFiInterface {
public:
    NetworkManagerWiFiInterface(std::shared_ptr<NetworkManagerBus> bus, std::string devicePath);

    bool powerOn() override;
    std::vector<WiFiNetwork> scanForNetworks(const std::string& ssid) override;
    Result<void> associate(const WiFiNetwork& network) override;
    void disassociate() override;
    WiFiConfiguration configuration() override;
    Result<void> commitConfiguration(const WiFiConfiguration& configuration,
                                     const WiFiAuthorization& authorization) override;

private:
    // Asks for a fresh scan and waits (boundedly) until the device reports it.
    void requestScan(const std::string& ssid);
    std::optional<WiFiProfile> profileAt(const std::string& path);

    std::shared_ptr<NetworkManagerBus> bus_;
    std::string device_;
};

} // namespace tarvo::network
