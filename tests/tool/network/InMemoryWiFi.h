/*
 * Provides a fake Wi-Fi interface and client for tests. Public fields set what the interface
 * reports, and other fields record the calls made to it. Tests arrange state, run the code, then
 * inspect what was done. The client hands out one shared interface object, so a test reads those
 * records through client.wifi.
 */
#pragma once

#include <algorithm>
#include <optional>

#include "platform/network/WiFiInterface.h"

namespace tarvo::tool {

// A Wi-Fi interface held in memory, recording what was done to it.
class InMemoryWiFiInterface : public network::WiFiInterface {
public:
    bool power = true;
    std::vector<network::WiFiNetwork> inRange;
    std::vector<network::WiFiProfile> profiles;
    // Starts associated with "Home"; disassociate clears it and counts the call.
    std::optional<std::string> associated = std::string("Home");
    bool commitSucceeds = true;

    int disassociations = 0;
    std::vector<network::WiFiConfiguration> commits;
    std::vector<std::string> scans;

    bool powerOn() override { return power; }

    // Records each requested SSID, then returns only in-range networks whose SSID matches exactly,
    // or an empty list when none do.
    std::vector<network::WiFiNetwork> scanForNetworks(const std::string& ssid) override {
        scans.push_back(ssid);
        std::vector<network::WiFiNetwork> found;
        std::copy_if(inRange.begin(), inRange.end(), std::back_inserter(found),
                     [&](const auto& network) { return network.ssid == ssid; });
        return found;
    }

    Result<void> associate(const network::WiFiNetwork& network) override {
        // Networks that need a password always fail with code 1 and leave associated unchanged.
        if (network.needsPassword) {
            return Error{"InMemoryWiFi", 1, "needs a password", ""};
        }
        associated = network.ssid;
        return {};
    }

    void disassociate() override {
        ++disassociations;
        associated.reset();
    }

    network::WiFiConfiguration configuration() override { return {profiles}; }

    Result<void> commitConfiguration(const network::WiFiConfiguration& configuration,
                                     const network::WiFiAuthorization& authorization) override {
        // Each attempt and its authorization are recorded before the outcome is decided. A refused
        // commit still shows up in commits, while profiles keep their old value.
        commits.push_back(configuration);
        lastRight = authorization.right;
        lastFlags = authorization.flags;
        if (!commitSucceeds) {
            return Error{"InMemoryWiFi", 2, "not allowed", ""};
        }
        profiles = configuration.networkProfiles;
        return {};
    }

    std::vector<std::string> ssids() const {
        std::vector<std::string> names;
        for (const auto& profile : profiles) {
            names.push_back(profile.ssid);
        }
        return names;
    }

    std::string lastRight;
    std::uint32_t lastFlags = 0;
};

// A client whose default interface is `interface` (none when null).
class InMemoryWiFiClient : public network::WiFiClient {
public:
    std::shared_ptr<InMemoryWiFiInterface> wifi = std::make_shared<InMemoryWiFiInterface>();
    std::shared_ptr<network::WiFiInterface> interface() override { return wifi; }
};

} // namespace tarvo::tool
