/*
 * Drives a python-dbusmock NetworkManager template on a private system bus through GDBus. The
 * constructor opens a client connection, starts the mock and waits until it owns the
 * NetworkManager name. The other methods then make synchronous calls: mock methods build devices,
 * access points and properties, and the Settings interface adds and lists saved connections. Each
 * call goes through call(), which records a non-fatal gtest failure, together with the mock's log,
 * when no reply comes. pathReply takes ownership of a reply and releases it after reading its
 * first string.
 */
#include "tests/testsupport/NetworkManagerMock.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

namespace tarvo::test {

namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
// The state given to each added device.
constexpr std::uint32_t kDeviceDisconnected = 30;

// Builds the single tuple that AddConnection takes: a "connection" group with type and id, plus,
// for Wi-Fi, a group named after the type that holds the SSID as bytes. For example, "Home" gives
// {"connection": {type, id "Home"}, "802-11-wireless": {ssid: 'H','o','m','e'}}. The returned
// floating value is consumed by the call.
GVariant* settingsFor(const char* type, const std::string& id, const std::string* ssid) {
    GVariantBuilder connection;
    g_variant_builder_init(&connection, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&connection, "{sv}", "type", g_variant_new_string(type));
    g_variant_builder_add(&connection, "{sv}", "id", g_variant_new_string(id.c_str()));
    GVariantBuilder settings;
    g_variant_builder_init(&settings, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&settings, "{sa{sv}}", "connection", &connection);
    if (ssid != nullptr) {
        GVariantBuilder wireless;
        g_variant_builder_init(&wireless, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(
            &wireless, "{sv}", "ssid",
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, ssid->data(), ssid->size(), 1));
        g_variant_builder_add(&settings, "{sa{sv}}", type, &wireless);
    }
    // Passing a builder's address to g_variant_new ends that builder, which is why the stack
    // builders need no clearing.
    return g_variant_new("(a{sa{sv}})", &settings);
}

} // namespace

NetworkManagerMock::NetworkManagerMock() {
    // Without a bus, connection_ stays null and ready_ stays false.
    if (!bus_.ready()) {
        return;
    }
    // MESSAGE_BUS_CONNECTION registers with the bus daemon, so calls can be addressed by
    // well-known name.
    connection_ = g_dbus_connection_new_for_address_sync(
        bus_.address().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection_ == nullptr) {
        return;
    }
    // Debian's interpreter, which has the python3-dbusmock module.
    bus_.start({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "networkmanager"},
               "dbusmock.log");
    ready_ = PrivateSystemBus::waitFor(
        [&] {
            // Asks the bus daemon whether the NetworkManager name has an owner yet. A failed or
            // timed-out call counts as "not yet", so polling continues until the 20 seconds pass.
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kService),
                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            gboolean owned = FALSE;
            if (reply != nullptr) {
                g_variant_get(reply, "(b)", &owned);
                g_variant_unref(reply);
            }
            return owned != FALSE;
        },
        std::chrono::seconds(20));
}

NetworkManagerMock::~NetworkManagerMock() {
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

GVariant* NetworkManagerMock::call(const std::string& path, const char* interface,
                                   const char* method, GVariant* parameters,
                                   const char* replyType) {
    GError* error = nullptr;
    // GDBus also checks the reply against `replyType`, and a mismatch fails the call. A floating
    // `parameters` value is consumed here.
    GVariant* reply = g_dbus_connection_call_sync(connection_, kService, path.c_str(), interface,
                                                  method, parameters, G_VARIANT_TYPE(replyType),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
        // Non-fatal: the test goes on, and the caller receives nullptr.
        ADD_FAILURE() << method << ": " << (error != nullptr ? error->message : "no reply") << "\n"
                      << log();
        g_clear_error(&error);
    }
    return reply;
}

std::string NetworkManagerMock::pathReply(GVariant* reply) {
    std::string path;
    if (reply != nullptr) {
        // g_variant_get_string also accepts an object path, so both "(s)" and "(o)" replies work
        // here.
        GVariant* value = g_variant_get_child_value(reply, 0); // a string or an object path
        path = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    return path;
}

std::string NetworkManagerMock::addWiFiDevice(const std::string& name) {
    // The device name is passed for both string arguments; the result is the new device's object
    // path.
    return pathReply(call(kManagerPath, kMock, "AddWiFiDevice",
                          g_variant_new("(ssi)", name.c_str(), name.c_str(), kDeviceDisconnected),
                          "(s)"));
}

std::string NetworkManagerMock::addEthernetDevice(const std::string& name) {
    return pathReply(call(kManagerPath, kMock, "AddEthernetDevice",
                          g_variant_new("(ssi)", name.c_str(), name.c_str(), kDeviceDisconnected),
                          "(s)"));
}

std::string NetworkManagerMock::addAccessPoint(const std::string& device, const std::string& name,
                                               const std::string& ssid, std::uint32_t security) {
    return pathReply(
        call(kManagerPath, kMock, "AddAccessPoint",
             g_variant_new("(ssssuuuyu)", device.c_str(), name.c_str(), ssid.c_str(),
                           "00:11:22:33:44:55", 2U, 2412U, 54000U, guchar(80), security),
             "(s)"));
}

std::string NetworkManagerMock::addSavedWiFi(const std::string& ssid) {
    GVariant* reply = call(kSettingsPath, "org.freedesktop.NetworkManager.Settings",
                           "AddConnection", settingsFor("802-11-wireless", ssid, &ssid), "(o)");
    return pathReply(reply);
}

std::string NetworkManagerMock::addSavedEthernet(const std::string& id) {
    GVariant* reply = call(kSettingsPath, "org.freedesktop.NetworkManager.Settings",
                           "AddConnection", settingsFor("802-3-ethernet", id, nullptr), "(o)");
    return pathReply(reply);
}

void NetworkManagerMock::setWirelessEnabled(bool enabled) {
    GVariant* reply = call(kManagerPath, kMock, "SetProperty",
                           g_variant_new("(sssv)", kManagerPath, kService, "WirelessEnabled",
                                         g_variant_new_boolean(enabled)),
                           "()");
    // Even an empty "()" reply is a new reference and must be released.
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
}

// Lists the saved connection paths, then asks each one for its settings and collects
// connection.id. A connection whose GetSettings call fails, or that has no id, is skipped; call()
// has already recorded a failed call.
std::vector<std::string> NetworkManagerMock::savedConnectionIds() {
    std::vector<std::string> ids;
    GVariant* list = call(kSettingsPath, "org.freedesktop.NetworkManager.Settings",
                          "ListConnections", nullptr, "(ao)");
    if (list == nullptr) {
        return ids;
    }
    GVariantIter* iter = nullptr;
    g_variant_get(list, "(ao)", &iter);
    const gchar* path = nullptr;
    // "&o" borrows the path from `list`, which stays alive until the loop ends.
    while (g_variant_iter_next(iter, "&o", &path)) {
        GVariant* settings = call(path, "org.freedesktop.NetworkManager.Settings.Connection",
                                  "GetSettings", nullptr, "(a{sa{sv}})");
        if (settings == nullptr) {
            continue;
        }
        const gchar* id = nullptr;
        GVariant* groups = g_variant_get_child_value(settings, 0);
        // Returns a new reference, or null when the group is absent.
        GVariant* connection =
            g_variant_lookup_value(groups, "connection", G_VARIANT_TYPE("a{sv}"));
        if (connection != nullptr && g_variant_lookup(connection, "id", "&s", &id)) {
            // `id` is borrowed from `connection`, so it is copied here before the unref below.
            ids.emplace_back(id);
        }
        if (connection != nullptr) {
            g_variant_unref(connection);
        }
        g_variant_unref(groups);
        g_variant_unref(settings);
    }
    g_variant_iter_free(iter);
    g_variant_unref(list);
    return ids;
}

std::string NetworkManagerMock::activeConnectionOf(const std::string& device) {
    GVariant* reply = call(
        device, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.NetworkManager.Device", "ActiveConnection"), "(v)");
    std::string path;
    if (reply != nullptr) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The variant holds the active connection's object path, which g_variant_get_string reads
        // like a string.
        path = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    return path;
}

} // namespace tarvo::test
