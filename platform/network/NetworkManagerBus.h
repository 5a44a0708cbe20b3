#pragma once

#include <gio/gio.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace tarvo::network {

struct VariantRelease {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
// An owned GVariant.
using Variant = std::unique_ptr<GVariant, VariantRelease>;

// NetworkManager's names on the bus.
namespace nm {
inline constexpr const char* kService = "org.freedesktop.NetworkManager";
inline constexpr const char* kPath = "/org/freedesktop/NetworkManager";
inline constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
inline constexpr const char* kManager = "org.freedesktop.NetworkManager";
inline constexpr const char* kDevice = "org.freedesktop.NetworkManager.Device";
inline constexpr const char* kWireless = "org.freedesktop.NetworkManager.Device.Wireless";
inline constexpr const char* kAccessPoint = "org.freedesktop.NetworkManager.AccessPoint";
inline constexpr const char* kSettings = "org.freedesktop.NetworkManager.Settings";
inline constexpr const char* kConnection = "org.freedesktop.NetworkManager.Settings.Connection";
inline constexpr std::uint32_t kDeviceTypeWiFi = 2;
} // namespace nm

// A connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS when set) for
// synchronous calls to NetworkManager. Calls never start the service.
class NetworkManagerBus {
public:
    // Null when there is no system bus or NetworkManager is not on it.
    static std::shared_ptr<NetworkManagerBus> connect();

    ~NetworkManagerBus();
    NetworkManagerBus(const NetworkManagerBus&) = delete;
    NetworkManagerBus& operator=(const NetworkManagerBus&) = delete;

    // Calls `method`; `parameters` (a floating tuple, or null) is consumed.
    // The reply is a tuple of `replyType` (e.g. "(ao)").
    Result<Variant> call(const std::string& path, const char* interface, const char* method,
                         GVariant* parameters, const char* replyType);

    // The property's value (unboxed), or an error.
    Result<Variant> property(const std::string& path, const char* interface, const char* name);

    // Typed property reads; nothing when absent or of another type.
    std::optional<bool> booleanProperty(const std::string& path, const char* interface,
                                        const char* name);
    std::optional<std::uint32_t> uintProperty(const std::string& path, const char* interface,
                                              const char* name);
    std::optional<std::string> pathProperty(const std::string& path, const char* interface,
                                            const char* name);

    // The object paths of a "(ao)" reply.
    static std::vector<std::string> objectPaths(GVariant* reply);
    // The bytes of an "ay" value as text.
    static std::string bytes(GVariant* value);
    // A new floating "ay" value of `text`.
    static GVariant* byteArray(const std::string& text);

private:
    explicit NetworkManagerBus(GDBusConnection* connection) : connection_(connection) {}
    GDBusConnection* connection_;
};

} // namespace tarvo::network
