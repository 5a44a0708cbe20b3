#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/network/WiFiAuthorization.h"

namespace tarvo::network {

// A network found by a scan. `handle` names it to the interface that found it.
struct WiFiNetwork {
    std::string ssid;
    std::string handle;
    bool needsPassword = false;
};

// A remembered network. `handle` names the stored profile.
struct WiFiProfile {
    std::string ssid;
    std::string handle;
    friend bool operator==(const WiFiProfile&, const WiFiProfile&) = default;
};

// An interface's configuration: its remembered networks, in order. Changes
// are made on a copy and take effect only when committed.
struct WiFiConfiguration {
    std::vector<WiFiProfile> networkProfiles;
};

// One Wi-Fi client interface of the machine.
class WiFiInterface {
public:
    virtual ~WiFiInterface() = default;

    // Whether the radio is switched on.
    virtual bool powerOn() = 0;

    // The networks in range named exactly `ssid`; empty when there is none
    // (or the scan failed).
    virtual std::vector<WiFiNetwork> scanForNetworks(const std::string& ssid) = 0;

    // Joins `network` without a password.
    virtual Result<void> associate(const WiFiNetwork& network) = 0;

    // Leaves the current network, if any.
    virtual void disassociate() = 0;

    virtual WiFiConfiguration configuration() = 0;

    // Makes `configuration` the interface's own: remembered networks that it
    // no longer lists are forgotten.
    virtual Result<void> commitConfiguration(const WiFiConfiguration& configuration,
                                             const WiFiAuthorization& authorization) = 0;
};

// The machine's Wi-Fi service.
class WiFiClient {
public:
    virtual ~WiFiClient() = default;

    // The default interface; null when the machine has no Wi-Fi.
    virtual std::shared_ptr<WiFiInterface> interface() = 0;
};

} // namespace tarvo::network
