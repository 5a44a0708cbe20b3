/*
 * Connects to NetworkManager, asks it for its devices and wraps the first one whose DeviceType is
 * Wi-Fi. That interface shares the bus connection. Without a bus, a reply or a Wi-Fi device, the
 * result is null.
 */
#include "platform/network/NetworkManagerWiFiClient.h"

#include "platform/network/NetworkManagerBus.h"
#include "platform/network/NetworkManagerWiFiInterface.h"

namespace tarvo::network {

std::shared_ptr<WiFiInterface> NetworkManagerWiFiClient::interface() {
    auto bus = NetworkManagerBus::connect();
    if (!bus) {
        return nullptr;
    }
    auto devices = bus->call(nm::kPath, nm::kManager, "GetDevices", nullptr, "(ao)");
    if (!devices) {
        return nullptr;
    }
    for (const auto& device : NetworkManagerBus::objectPaths(devices->get())) {
        // A failed DeviceType read is nullopt, which never equals kDeviceTypeWiFi, so that device
        // is skipped.
        if (bus->uintProperty(device, nm::kDevice, "DeviceType") == nm::kDeviceTypeWiFi) {
            return std::make_shared<NetworkManagerWiFiInterface>(bus, device);
        }
    }
    return nullptr;
}

} // namespace tarvo::network
