#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/testsupport/PrivateSystemBus.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace tarvo::test {

// python3-dbusmock's NetworkManager template on a private system bus: a
// stand-in NetworkManager that answers its D-Bus API from what the test set
// up, and keeps the changes made through it.
class NetworkManagerMock {
public:
    static constexpr std::uint32_t kOpen = 0;
    static constexpr std::uint32_t kPsk = 0x100;

    NetworkManagerMock();
    ~NetworkManagerMock();
    NetworkManagerMock(const NetworkManagerMock&) = delete;
    NetworkManagerMock& operator=(const NetworkManagerMock&) = delete;

    // True once the stand-in owns NetworkManager's name on the bus.
    bool ready() const { return ready_; }
    const std::string& busAddress() const { return bus_.address(); }
    std::string log() const { return bus_.log("dbusmock.log"); }

    // Object paths of what was added.
    std::string addWiFiDevice(const std::string& name);
    std::string addEthernetDevice(const std::string& name);
    std::string addAccessPoint(const std::string& device, const std::string& name,
                               const std::string& ssid, std::uint32_t security);
    // A saved connection profile, as NetworkManager keeps one per network.
    std::string addSavedWiFi(const std::string& ssid);
    std::string addSavedEthernet(const std::string& id);

    // The Wi-Fi radio switch.
    void setWirelessEnabled(bool enabled);

    // The "id" of every saved connection profile, in NetworkManager's order.
    std::vector<std::string> savedConnectionIds();
    // The device's active connection ("/" for none).
    std::string activeConnectionOf(const std::string& device);

private:
    // Calls `method`; the reply (owned by the caller), or null after a
    // test failure.
    GVariant* call(const std::string& path, const char* interface, const char* method,
                   GVariant* parameters, const char* replyType);
    std::string pathReply(GVariant* reply);

    PrivateSystemBus bus_;
    GDBusConnection* connection_ = nullptr;
    bool ready_ = false;
};

} // namespace tarvo::test
