/*
 * Tests TMWiFiNetworkUtil driven by the NetworkManagerWiFiClient, talking over D-Bus to a
 * NetworkManagerMock on a private system bus. Each fixture brings the mock up, points the system
 * bus address at it and then builds the client and the utility. Every test checks two kinds of
 * result. The first is the utility's answer and its log lines. The second is what the mock holds
 * afterwards: its saved connection ids in order and the device's active connection, where "/"
 * means none.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/network/NetworkManagerWiFiClient.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/NetworkManagerMock.h"
#include "tests/testsupport/SystemBusAddress.h"
#include "tests/tool/network/CapturedLog.h"
#include "tool/network/TMWiFiNetworkUtil.h"

namespace tarvo::tool {
namespace {

using test::NetworkManagerMock;
using ::testing::ElementsAre;

// Built before any test starts and destroyed after the last one ends, so every test in this file
// runs with it in place.
const tarvo::testing::TempHome home;

// The Wi-Fi operations on the NetworkManager implementation, against a
// stand-in NetworkManager on a private system bus: one Wi-Fi device (after a
// wired one), networks in range, saved connection profiles.
class NetworkManagerWiFi : public ::testing::Test {
protected:
    // Stop here with the mock's own log if it never came up, since every later step needs it.
    void SetUp() override {
        ASSERT_TRUE(nm.ready()) << nm.log();
        // The wired device is added first, so the client has to pass over a device that is not
        // Wi-Fi to reach wlan0.
        nm.addEthernetDevice("eth0");
        device = nm.addWiFiDevice("wlan0");
        nm.addAccessPoint(device, "open", "Tarvo-1234", NetworkManagerMock::kOpen);
        nm.addAccessPoint(device, "locked", "Locked", NetworkManagerMock::kPsk);
        // Two saved names begin with "Tarvo", so a prefix removal can show that only the first
        // match goes; "Wired" is kept apart as a non-Wi-Fi profile.
        for (const char* ssid : {"Home", "Tarvo-1234", "Office", "Tarvo-5678"}) {
            nm.addSavedWiFi(ssid);
        }
        nm.addSavedEthernet("Wired");
    }

    // Members are built in declaration order, so the mock exists and the bus address is set before
    // the client and the utility are constructed.
    NetworkManagerMock nm;
    test::SystemBusAddress bus{nm.busAddress()};
    std::string device;
    network::NetworkManagerWiFiClient client;
    CapturedLog log;
    TMWiFiNetworkUtil wifi{client, log};
};

// With the radio switched off, every change answers false, and the saved list and active
// connection stay exactly as SetUp left them.
TEST_F(NetworkManagerWiFi, TheDefaultInterfaceIsTheWiFiDeviceAndPowerIsTheRadioSwitch) {
    EXPECT_TRUE(wifi.haveConfigurableWifi());
    nm.setWirelessEnabled(false);
    EXPECT_FALSE(wifi.haveConfigurableWifi());
    EXPECT_FALSE(wifi.removeNetworkWithSSID("Tarvo.setup"));
    EXPECT_FALSE(wifi.removeMutipleNetworksWithSSIDs({"Home"}));
    EXPECT_FALSE(wifi.joinNetworkWithSSID("Tarvo-1234"));
    EXPECT_THAT(nm.savedConnectionIds(),
                ElementsAre("Home", "Tarvo-1234", "Office", "Tarvo-5678", "Wired"));
    EXPECT_EQ(nm.activeConnectionOf(device), "/");
}

// The order of the profiles follows the order in which they were saved, and the wired "Wired"
// profile is left out.
TEST_F(NetworkManagerWiFi, RememberedNetworksAreTheSavedWiFiProfilesInOrder) {
    auto interface = client.interface();
    ASSERT_TRUE(interface);
    std::vector<std::string> ssids;
    for (const auto& profile : interface->configuration().networkProfiles) {
        ssids.push_back(profile.ssid);
    }
    EXPECT_THAT(ssids, ElementsAre("Home", "Tarvo-1234", "Office", "Tarvo-5678"));
}

// "Tarvo.setup" is cut at the dot to "Tarvo". That prefix first matches "Tarvo-1234", so only that
// profile is deleted and "Tarvo-5678" stays.
TEST_F(NetworkManagerWiFi, RemoveNetworkDeletesTheFirstProfileWithThePrefix) {
    EXPECT_TRUE(wifi.removeNetworkWithSSID("Tarvo.setup"));
    EXPECT_THAT(nm.savedConnectionIds(), ElementsAre("Home", "Office", "Tarvo-5678", "Wired"));
}

// Matching here is by whole name. "Tarvo" equals no profile, and "Wired" is not a Wi-Fi profile,
// so only "Home" and "Tarvo-5678" are removed.
TEST_F(NetworkManagerWiFi, RemoveMultipleDeletesExactMatchesOnly) {
    EXPECT_TRUE(wifi.removeMutipleNetworksWithSSIDs({"Home", "Tarvo-5678", "Tarvo", "Wired"}));
    EXPECT_THAT(nm.savedConnectionIds(), ElementsAre("Tarvo-1234", "Office", "Wired"));
}

TEST_F(NetworkManagerWiFi, JoinActivatesTheSavedProfileOfAnOpenNetworkInRange) {
    EXPECT_TRUE(wifi.joinNetworkWithSSID("Tarvo-1234"));
    EXPECT_NE(nm.activeConnectionOf(device), "/");
    EXPECT_THAT(nm.savedConnectionIds(),
                ElementsAre("Home", "Tarvo-1234", "Office", "Tarvo-5678", "Wired"))
        << "no second profile for a network already saved";

    // Leaving the network is part of forgetting one, even one not saved.
    EXPECT_TRUE(wifi.removeNetworkWithSSID("Elsewhere"));
    EXPECT_EQ(nm.activeConnectionOf(device), "/");
    EXPECT_THAT(nm.savedConnectionIds(),
                ElementsAre("Home", "Tarvo-1234", "Office", "Tarvo-5678", "Wired"));
}

// "Cafe" is open and in range but not saved, so joining it appends a new profile at the end of the
// list.
TEST_F(NetworkManagerWiFi, JoinOfAnOpenNetworkNotSavedAddsItsProfile) {
    nm.addAccessPoint(device, "cafe", "Cafe", NetworkManagerMock::kOpen);
    EXPECT_TRUE(wifi.joinNetworkWithSSID("Cafe"));
    EXPECT_NE(nm.activeConnectionOf(device), "/");
    EXPECT_THAT(nm.savedConnectionIds(),
                ElementsAre("Home", "Tarvo-1234", "Office", "Tarvo-5678", "Wired", "Cafe"));
}

// "Office" is saved but not in range, so it fails at the search. "Locked" is in range but needs a
// PSK, so it fails at the connect and logs two lines.
TEST_F(NetworkManagerWiFi, JoinOfANetworkNotInRangeOrNeedingAPasswordAnswersNo) {
    EXPECT_FALSE(wifi.joinNetworkWithSSID("Office"));
    EXPECT_FALSE(wifi.joinNetworkWithSSID("Locked"));
    EXPECT_THAT(log.messages(),
                ElementsAre("Could not find network",
                            "Couldn't connect: The network \"Locked\" needs a password.",
                            "Could not join network"));
    EXPECT_EQ(nm.activeConnectionOf(device), "/");
}

// The first case has NetworkManager but no Wi-Fi device, and the second has a bus with no
// NetworkManager; both give no interface.
TEST(NetworkManagerWiFiAbsent, NoInterfaceWithoutAWiFiDeviceOrWithoutNetworkManager) {
    NetworkManagerMock nm;
    ASSERT_TRUE(nm.ready()) << nm.log();
    nm.addEthernetDevice("eth0");
    {
        test::SystemBusAddress bus(nm.busAddress());
        EXPECT_EQ(network::NetworkManagerWiFiClient().interface(), nullptr);
    }
    // The first SystemBusAddress has already gone out of scope, so only this one is alive for the
    // second check.
    test::PrivateSystemBus empty;
    ASSERT_TRUE(empty.ready());
    test::SystemBusAddress bus(empty.address());
    EXPECT_EQ(network::NetworkManagerWiFiClient().interface(), nullptr);
}

} // namespace
} // namespace tarvo::tool
