/*
 * Implements a Wi-Fi interface for one NetworkManager device, given by its object path, over a
 * shared bus connection. scanForNetworks first asks for a directed scan, waiting until LastScan
 * changes, and then reads the access points with the wanted SSID. configuration builds profiles
 * from the saved wireless connections through profileAt. associate uses that list to either
 * activate a saved connection or add a new one, and commitConfiguration deletes the saved
 * connections missing from a given list. No state is kept besides the bus and the device path.
 */
#include "platform/network/NetworkManagerWiFiInterface.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/network/NetworkManagerBus.h"

namespace tarvo::network {

namespace {

// This is both the connection type string and the name of the settings group that holds the SSID.
constexpr const char* kWirelessSetting = "802-11-wireless";
// The wait lasts at most ten seconds, checked every 200 ms, which is about fifty reads of
// LastScan.
constexpr auto kScanWait = std::chrono::seconds(10);
constexpr auto kScanPoll = std::chrono::milliseconds(200);
constexpr std::uint32_t kApPrivacy = 0x1;

// The setting group `group` of a connection's settings (a{sa{sv}}).
Variant settingGroup(GVariant* settings, const char* group) {
    // The lookup gives null when the group is missing or has another type.
    return Variant(g_variant_lookup_value(settings, group, G_VARIANT_TYPE("a{sv}")));
}

Variant settingValue(GVariant* settings, const char* group, const char* key,
                     const GVariantType* type) {
    Variant values = settingGroup(settings, group);
    return values ? Variant(g_variant_lookup_value(values.get(), key, type)) : Variant();
}

} // namespace

NetworkManagerWiFiInterface::NetworkManagerWiFiInterface(std::shared_ptr<NetworkManagerBus> bus,
                                                         std::string devicePath)
    : bus_(std::move(bus)), device_(std::move(devicePath)) {
}

bool NetworkManagerWiFiInterface::powerOn() {
    // Wireless is switched on or off for all of NetworkManager, so this is read from the manager
    // and not from the device. A failed read counts as off.
    return bus_->booleanProperty(nm::kPath, nm::kManager, "WirelessEnabled").value_or(false);
}

void NetworkManagerWiFiInterface::requestScan(const std::string& ssid) {
    auto lastScan = [&]() -> std::optional<std::int64_t> {
        auto value = bus_->property(device_, nm::kWireless, "LastScan");
        if (!value || !g_variant_is_of_type(value->get(), G_VARIANT_TYPE_INT64)) {
            return std::nullopt;
        }
        return g_variant_get_int64(value->get());
    };
    // Read before the request, so a later change shows that a new scan has finished.
    const auto before = lastScan();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    GVariantBuilder ssids;
    g_variant_builder_init(&ssids, G_VARIANT_TYPE("aay"));
    // A single SSID makes the scan also probe for a network that hides its name.
    g_variant_builder_add_value(&ssids, NetworkManagerBus::byteArray(ssid));
    g_variant_builder_add(&options, "{sv}", "ssids", g_variant_builder_end(&ssids));
    // Passing &options ends the builder, and the "ssids" entry above has already ended the inner
    // one.
    auto requested =
        bus_->call(device_, nm::kWireless, "RequestScan", g_variant_new("(a{sv})", &options), "()");
    // A refused scan (one ran moments ago) leaves the last results, which
    // are as good; a device that does not report its scans is not awaited.
    if (!requested || !before) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kScanWait;
    // Comparing optionals also ends the wait when a later read fails, because nullopt differs from
    // the value read at the start.
    while (std::chrono::steady_clock::now() < deadline && lastScan() == before) {
        std::this_thread::sleep_for(kScanPoll);
    }
}

std::vector<WiFiNetwork> NetworkManagerWiFiInterface::scanForNetworks(const std::string& ssid) {
    // The access points are read even when no fresh scan was awaited, so the last results serve.
    requestScan(ssid);
    std::vector<WiFiNetwork> found;
    auto points = bus_->call(device_, nm::kWireless, "GetAllAccessPoints", nullptr, "(ao)");
    if (!points) {
        return found;
    }
    for (const auto& point : NetworkManagerBus::objectPaths(points->get())) {
        auto name = bus_->property(point, nm::kAccessPoint, "Ssid");
        // The Ssid property is raw bytes, compared exactly. Access points whose Ssid cannot be
        // read are skipped.
        if (!name || NetworkManagerBus::bytes(name->get()) != ssid) {
            continue;
        }
        const auto flags = bus_->uintProperty(point, nm::kAccessPoint, "Flags").value_or(0);
        const auto wpa = bus_->uintProperty(point, nm::kAccessPoint, "WpaFlags").value_or(0);
        const auto rsn = bus_->uintProperty(point, nm::kAccessPoint, "RsnFlags").value_or(0);
        // A network needs a password when it has the privacy flag or any WPA or RSN flag. Flags
        // that cannot be read count as 0. The handle is the access point's object path.
        found.push_back({ssid, point, (flags & kApPrivacy) != 0 || wpa != 0 || rsn != 0});
    }
    return found;
}

Result<void> NetworkManagerWiFiInterface::associate(const WiFiNetwork& network) {
    // Secured networks are refused before any bus call is made.
    if (network.needsPassword) {
        return Error{"org.freedesktop.NetworkManager", 0,
                     "The network \"" + network.ssid + "\" needs a password.", network.handle};
    }
    // Listing the saved connections costs one bus call per connection.
    auto saved = configuration().networkProfiles;
    // Only the first saved profile with a matching SSID is used.
    auto profile = std::find_if(saved.begin(), saved.end(),
                                [&](const WiFiProfile& p) { return p.ssid == network.ssid; });
    // Error{} is only a starting value, and both branches below replace it.
    Result<Variant> activated = Error{};
    if (profile != saved.end()) {
        // The arguments are the saved connection, the device and the specific access point.
        activated = bus_->call(nm::kPath, nm::kManager, "ActivateConnection",
                               g_variant_new("(ooo)", profile->handle.c_str(), device_.c_str(),
                                             network.handle.c_str()),
                               "(o)");
    } else {
        // Only the SSID is given, and NetworkManager fills in the rest of the new connection.
        GVariantBuilder wireless;
        g_variant_builder_init(&wireless, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&wireless, "{sv}", "ssid",
                              NetworkManagerBus::byteArray(network.ssid));
        GVariantBuilder settings;
        g_variant_builder_init(&settings, G_VARIANT_TYPE("a{sa{sv}}"));
        g_variant_builder_add(&settings, "{sa{sv}}", kWirelessSetting, &wireless);
        // The reply holds the new connection and active connection paths, and both are discarded.
        activated = bus_->call(
            nm::kPath, nm::kManager, "AddAndActivateConnection",
            g_variant_new("(a{sa{sv}}oo)", &settings, device_.c_str(), network.handle.c_str()),
            "(oo)");
    }
    if (!activated) {
        return activated.error();
    }
    return {};
}

void NetworkManagerWiFiInterface::disassociate() {
    // The path "/" means that the device has no active connection.
    auto active = bus_->pathProperty(device_, nm::kDevice, "ActiveConnection");
    if (active && *active != "/") {
        (void)bus_->call(nm::kPath, nm::kManager, "DeactivateConnection",
                         g_variant_new("(o)", active->c_str()), "()");
    }
}

std::optional<WiFiProfile> NetworkManagerWiFiInterface::profileAt(const std::string& path) {
    auto reply = bus_->call(path, nm::kConnection, "GetSettings", nullptr, "(a{sa{sv}})");
    if (!reply) {
        return std::nullopt;
    }
    // The reply tuple holds the settings dictionary as its only child.
    Variant settings(g_variant_get_child_value(reply->get(), 0));
    Variant type = settingValue(settings.get(), "connection", "type", G_VARIANT_TYPE_STRING);
    // Connections of any other type are not Wi-Fi profiles and give nothing.
    if (!type || std::string_view(g_variant_get_string(type.get(), nullptr)) != kWirelessSetting) {
        return std::nullopt;
    }
    Variant ssid =
        settingValue(settings.get(), kWirelessSetting, "ssid", G_VARIANT_TYPE_BYTESTRING);
    // A profile without an SSID setting gets an empty SSID.
    return WiFiProfile{NetworkManagerBus::bytes(ssid.get()), path};
}

WiFiConfiguration NetworkManagerWiFiInterface::configuration() {
    WiFiConfiguration configuration;
    auto connections =
        bus_->call(nm::kSettingsPath, nm::kSettings, "ListConnections", nullptr, "(ao)");
    // A failed listing looks the same as having no saved connections.
    if (!connections) {
        return configuration;
    }
    for (const auto& path : NetworkManagerBus::objectPaths(connections->get())) {
        if (auto profile = profileAt(path)) {
            configuration.networkProfiles.push_back(std::move(*profile));
        }
    }
    return configuration;
}

Result<void>
NetworkManagerWiFiInterface::commitConfiguration(const WiFiConfiguration& configuration,
                                                 const WiFiAuthorization&) {
    const auto& kept = configuration.networkProfiles;
    for (const auto& profile : this->configuration().networkProfiles) {
        // A saved profile is kept when it equals one in `configuration`. Profiles in that list
        // that are not saved are not added.
        if (std::find(kept.begin(), kept.end(), profile) != kept.end()) {
            continue;
        }
        auto deleted = bus_->call(profile.handle, nm::kConnection, "Delete", nullptr, "()");
        // Deletion stops at the first failure, and connections deleted before it stay deleted.
        if (!deleted) {
            return deleted.error();
        }
    }
    return {};
}

} // namespace tarvo::network
