/*
 * Wraps a private GDBus connection to the system bus. connect sets it up and keeps it only when
 * NetworkManager owns its well-known name. Every method call goes through call. property goes
 * through call to the standard Properties.Get and unboxes the result, and the typed readers go
 * through property and check the type. Failed calls become an Error through busError. The static
 * helpers convert object-path lists and byte strings between GVariant and std::string.
 */
#include "platform/network/NetworkManagerBus.h"

namespace tarvo::network {

namespace {

// Each call blocks for at most five seconds before it fails.
constexpr int kCallTimeoutMs = 5000;

// Takes ownership of `error` and frees it after building the Error. A null error yields code 0 and
// the message "no reply".
Error busError(GError* error, const std::string& what) {
    Error result{"org.freedesktop.DBus", error != nullptr ? error->code : 0,
                 error != nullptr ? error->message : "no reply", what};
    if (error != nullptr) {
        g_error_free(error);
    }
    return result;
}

} // namespace

std::shared_ptr<NetworkManagerBus> NetworkManagerBus::connect() {
    GError* error = nullptr;
    // A private connection: nothing of it outlives this object.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    // The flags make the connection authenticate as a client and register with the bus daemon, as
    // a message-bus connection must.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (connection == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<NetworkManagerBus> bus(new NetworkManagerBus(connection));
    // The interface is org.freedesktop.DBus, so call sends this to the bus daemon rather than to
    // NetworkManager.
    auto owned = bus->call("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", nm::kService), "(b)");
    gboolean hasOwner = FALSE;
    if (owned) {
        g_variant_get(owned->get(), "(b)", &hasOwner);
    }
    // When NetworkManager is absent, `bus` goes out of scope here, and its destructor closes the
    // connection.
    return hasOwner ? bus : nullptr;
}

NetworkManagerBus::~NetworkManagerBus() {
    // The connection is private, so closing it affects no other user of the system bus.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

Result<Variant> NetworkManagerBus::call(const std::string& path, const char* interface,
                                        const char* method, GVariant* parameters,
                                        const char* replyType) {
    // Only the daemon's own interface goes to the daemon. "org.freedesktop.DBus.Properties" does
    // not match, so property reads go to NetworkManager.
    const bool toBus = std::string_view(interface) == "org.freedesktop.DBus";
    GError* error = nullptr;
    // Passing the reply type makes GDBus fail the call when the reply has another signature.
    // NO_AUTO_START keeps an absent service from being started.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, toBus ? "org.freedesktop.DBus" : nm::kService, path.c_str(), interface, method,
        parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
        nullptr, &error);
    if (reply == nullptr) {
        return busError(error, std::string(interface) + "." + method + " on " + path);
    }
    return Variant(reply);
}

Result<Variant> NetworkManagerBus::property(const std::string& path, const char* interface,
                                            const char* name) {
    // Properties.Get always answers a tuple that holds one variant.
    auto reply = call(path, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) {
        return reply.error();
    }
    GVariant* value = nullptr;
    // The "(v)" format hands back a new reference to the boxed value, and the returned Variant
    // then owns it.
    g_variant_get(reply->get(), "(v)", &value);
    return Variant(value);
}

std::optional<bool> NetworkManagerBus::booleanProperty(const std::string& path,
                                                       const char* interface, const char* name) {
    auto value = property(path, interface, name);
    // A failed call and a value of the wrong type both give nullopt, so callers cannot tell them
    // apart.
    if (!value || !g_variant_is_of_type(value->get(), G_VARIANT_TYPE_BOOLEAN)) {
        return std::nullopt;
    }
    return g_variant_get_boolean(value->get()) != FALSE;
}

std::optional<std::uint32_t>
NetworkManagerBus::uintProperty(const std::string& path, const char* interface, const char* name) {
    auto value = property(path, interface, name);
    if (!value || !g_variant_is_of_type(value->get(), G_VARIANT_TYPE_UINT32)) {
        return std::nullopt;
    }
    return g_variant_get_uint32(value->get());
}

std::optional<std::string>
NetworkManagerBus::pathProperty(const std::string& path, const char* interface, const char* name) {
    auto value = property(path, interface, name);
    if (!value || !g_variant_is_of_type(value->get(), G_VARIANT_TYPE_OBJECT_PATH)) {
        return std::nullopt;
    }
    // g_variant_get_string also reads object paths.
    return std::string(g_variant_get_string(value->get(), nullptr));
}

std::vector<std::string> NetworkManagerBus::objectPaths(GVariant* reply) {
    std::vector<std::string> paths;
    GVariantIter* iter = nullptr;
    // `reply` must be of type "(ao)", as call has already checked for such replies. The iterator
    // is allocated here and freed below.
    g_variant_get(reply, "(ao)", &iter);
    const gchar* path = nullptr;
    // "&o" only borrows each path from `reply`, so it is copied into a std::string before the
    // reply can go away.
    while (g_variant_iter_next(iter, "&o", &path)) {
        paths.emplace_back(path);
    }
    g_variant_iter_free(iter);
    return paths;
}

std::string NetworkManagerBus::bytes(GVariant* value) {
    // A null value, a value of another type and an empty byte string all give the same empty
    // result.
    if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
        return {};
    }
    gsize size = 0;
    const auto* data =
        static_cast<const char*>(g_variant_get_fixed_array(value, &size, sizeof(guchar)));
    return size == 0 || data == nullptr ? std::string() : std::string(data, size);
}

GVariant* NetworkManagerBus::byteArray(const std::string& text) {
    // The bytes are copied into the new value. Its floating reference is taken over by the builder
    // or by g_variant_new, whichever receives it.
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), sizeof(guchar));
}

} // namespace tarvo::network
