/*
 * Holds the Wi-Fi command handlers. Each reads its "ssid" argument from the context and builds a
 * fresh NetworkManager client and TMWiFiNetworkUtil for that call alone through withWiFi. It
 * answers the util's verdict as the command's result.
 */
#include "tool/WiFiCommands.h"

#include "platform/network/NetworkManagerWiFiClient.h"
#include "support/TRLogger.h"
#include "support/ToolCommands.h"
#include "tool/ToolContext.h"
#include "tool/network/TMWiFiNetworkUtil.h"

namespace tarvo::tool::wifiCommands {

namespace {

template <typename Action> bool withWiFi(Action action) {
    // The util holds the client, which is built per call and destroyed on return, so neither may
    // be kept past `action`.
    network::NetworkManagerWiFiClient client;
    TMWiFiNetworkUtil wifi(client, support::TRLogger::sharedLogger());
    return action(wifi);
}

} // namespace

bool cardPresent(ToolContext&) {
    return withWiFi([](TMWiFiNetworkUtil& wifi) { return wifi.haveConfigurableWifi(); });
}

bool joinNetwork(ToolContext& context) {
    auto ssid = context.string(support::ToolKeys::kSsid);
    // A missing or non-string "ssid" answers false without making a client.
    return ssid &&
           withWiFi([&](TMWiFiNetworkUtil& wifi) { return wifi.joinNetworkWithSSID(*ssid); });
}

bool removeNetwork(ToolContext& context) {
    auto ssid = context.string(support::ToolKeys::kSsid);
    return ssid &&
           withWiFi([&](TMWiFiNetworkUtil& wifi) { return wifi.removeNetworkWithSSID(*ssid); });
}

bool removeMultiple(ToolContext& context) {
    // A single string is taken as a one-item list, and an empty list is still passed on to the
    // util.
    auto ssids = context.strings(support::ToolKeys::kSsid);
    return withWiFi(
        [&](TMWiFiNetworkUtil& wifi) { return wifi.removeMutipleNetworksWithSSIDs(ssids); });
}

} // namespace tarvo::tool::wifiCommands
