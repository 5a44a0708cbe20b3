/*
 * Works on the Wi-Fi client's default interface. Joining scans for an SSID and associates with the
 * first network found. Forgetting edits a copy of the interface's configuration and commits it
 * with an authorization built from kRightName and kRightFlags. After the commit, commitAndRejoin
 * calls joinNetwork with no network and ignores its answer, so the result depends on the commit
 * alone. Each public operation first asks haveConfigurableWifi and then fetches the interface
 * again.
 */
#include "tool/network/TMWiFiNetworkUtil.h"

#include <algorithm>

#include "support/TRLogReceiver.h"
#include "support/TRLogger.h"

namespace tarvo::tool {

using network::WiFiAuthorization;
using network::WiFiConfiguration;
using network::WiFiInterface;
using network::WiFiNetwork;
using network::WiFiProfile;

TMWiFiNetworkUtil::TMWiFiNetworkUtil(network::WiFiClient& client, support::TRLogReceiver& log)
    : client_(client), log_(log) {
}

// Log lines go to the injected receiver, with this object as the caller.
void TMWiFiNetworkUtil::debug(const std::string& message) {
    log_.log(this, support::TRLogger::kDebug, message);
}

WiFiAuthorization TMWiFiNetworkUtil::authorization() const {
    // A new authorization value is built from the constants on each call.
    return {kRightName, kRightFlags};
}

bool TMWiFiNetworkUtil::haveConfigurableWifi() {
    auto interface = client_.interface();
    // Answers NO both when there is no interface and when its radio is off.
    return interface && interface->powerOn();
}

bool TMWiFiNetworkUtil::joinNetworkWithSSID(const std::string& ssid) {
    if (!haveConfigurableWifi()) {
        return false;
    }
    // Joining needs no right of ours: the Wi-Fi service checks the caller.
    auto interface = client_.interface();
    // The interface is fetched again after the check, so its absence is tested again here.
    if (!interface) {
        return false;
    }
    // The scan is filtered by `ssid`, and the first network in the interface's order is joined.
    auto networks = interface->scanForNetworks(ssid);
    if (networks.empty()) {
        debug("Could not find network");
        return false;
    }
    if (joinNetwork(networks.front(), *interface)) {
        return true;
    }
    debug("Could not join network");
    return false;
}

bool TMWiFiNetworkUtil::joinNetwork(const std::optional<WiFiNetwork>& network,
                                    WiFiInterface& interface) {
    // A missing network becomes an error (domain "TMWiFiNetworkUtil", code 0), so that both
    // failures are logged the same way.
    auto joined = network ? interface.associate(*network)
                          : Result<void>(Error{"TMWiFiNetworkUtil", 0, "No network to join.", ""});
    if (!joined) {
        debug("Couldn't connect: " + joined.error().description);
        return false;
    }
    return true;
}

WiFiConfiguration TMWiFiNetworkUtil::getFixedConfig(const std::string& prefix,
                                                    WiFiInterface& interface) {
    // The changes go to a copy; nothing on the interface changes until it is committed.
    WiFiConfiguration config = interface.configuration();
    auto& profiles = config.networkProfiles;
    // An empty prefix begins no name: an empty SSID, or one that starts
    // with ".", must not forget whichever network happens to come first.
    auto found = std::find_if(profiles.begin(), profiles.end(), [&](const WiFiProfile& profile) {
        // rfind(prefix, 0) == 0 tests for a prefix: "Tarvo" matches "Tarvo-1234". find_if stops at
        // the first match, so only one profile is removed.
        return !prefix.empty() && profile.ssid.rfind(prefix, 0) == 0;
    });
    if (found != profiles.end()) {
        debug("Removing Tarvo SSID!");
        profiles.erase(found);
    }
    return config;
}

bool TMWiFiNetworkUtil::commitConfigChanges(const std::optional<WiFiConfiguration>& configuration,
                                            WiFiInterface& interface,
                                            const std::optional<WiFiAuthorization>& authorization) {
    // When either part is missing, the answer is NO and the interface is not touched.
    if (!configuration || !authorization) {
        return false;
    }
    // Only success or failure is kept; the error's detail is dropped here.
    return interface.commitConfiguration(*configuration, *authorization).ok();
}

bool TMWiFiNetworkUtil::commitAndRejoin(const WiFiConfiguration& configuration,
                                        WiFiInterface& interface,
                                        const WiFiAuthorization& authorization) {
    // The commit alone decides the answer; the join call after it is logged but not counted.
    if (!commitConfigChanges(configuration, interface, authorization)) {
        debug("Apparently we couldn't save the old config back!");
        return false;
    }
    (void)joinNetwork(std::nullopt, interface);
    return true;
}

bool TMWiFiNetworkUtil::removeNetworkWithSSID(const std::string& ssid) {
    if (!haveConfigurableWifi()) {
        return false;
    }
    // The prefix is the part before the first ".": "Home.5G" gives "Home", and an SSID without a
    // dot is used whole.
    const std::string prefix = ssid.substr(0, ssid.find('.'));
    auto granted = authorization();
    auto interface = client_.interface();
    if (!interface) {
        return false;
    }
    WiFiConfiguration config = getFixedConfig(prefix, *interface);
    interface->disassociate();
    return commitAndRejoin(config, *interface, granted);
}

bool TMWiFiNetworkUtil::removeMutipleNetworksWithSSIDs(const std::vector<std::string>& ssids) {
    if (!haveConfigurableWifi()) {
        return false;
    }
    auto granted = authorization();
    auto interface = client_.interface();
    if (!interface) {
        return false;
    }
    WiFiConfiguration config = interface->configuration();
    // Names must match exactly, including case, and every match is removed, unlike the single
    // prefix match in removeNetworkWithSSID; no disassociation happens here.
    std::erase_if(config.networkProfiles, [&](const WiFiProfile& profile) {
        return std::find(ssids.begin(), ssids.end(), profile.ssid) != ssids.end();
    });
    // An empty `ssids` list still commits the configuration unchanged.
    return commitAndRejoin(config, *interface, granted);
}

} // namespace tarvo::tool
