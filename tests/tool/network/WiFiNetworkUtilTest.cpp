/*
 * Unit tests of TMWiFiNetworkUtil against InMemoryWiFiClient. Its interface keeps profiles,
 * networks in range, power, association, and records of scans, commits, disassociations and the
 * authorization last asked for. Each test seeds the interface through the `wifi` reference, calls
 * one utility method, then reads those records and the CapturedLog. Further tests cover a null
 * interface, the radio switched off, and commitConfigChanges called without a configuration or
 * without an authorization.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"
#include "tests/tool/network/CapturedLog.h"
#include "tests/tool/network/InMemoryWiFi.h"
#include "tool/network/TMWiFiNetworkUtil.h"

namespace tarvo::tool {
namespace {

using network::WiFiProfile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const tarvo::testing::TempHome home;

// Ids are given by position ("profile-0", "profile-1", ...), so two calls with the same names give
// equal vectors, which the commit check relies on.
std::vector<WiFiProfile> profiles(std::initializer_list<const char*> ssids) {
    std::vector<WiFiProfile> result;
    int n = 0;
    for (const char* ssid : ssids) {
        result.push_back({ssid, "profile-" + std::to_string(n++)});
    }
    return result;
}

class WiFiNetworkUtil : public ::testing::Test {
protected:
    InMemoryWiFiClient client;
    // This is bound after `client` is constructed, because declaration order decides construction
    // order.
    InMemoryWiFiInterface& wifi = *client.wifi;
    CapturedLog log;
    TMWiFiNetworkUtil util{client, log};
};

// "Tarvo.setup" is cut at the dot to "Tarvo", and only the first match, "Tarvo-1234", is removed.
// The check also covers the single disassociation and the right and flags of the authorization
// that was asked for.
TEST_F(WiFiNetworkUtil, RemoveNetworkCutsAtTheDotAndRemovesOnlyTheFirstMatch) {
    wifi.profiles = profiles({"Home", "Tarvo-1234", "Office", "Tarvo-5678"});
    EXPECT_TRUE(util.removeNetworkWithSSID("Tarvo.setup"));
    EXPECT_THAT(wifi.ssids(), ElementsAre("Home", "Office", "Tarvo-5678"));
    EXPECT_EQ(wifi.disassociations, 1);
    EXPECT_EQ(wifi.lastRight, "system.preferences");
    EXPECT_EQ(wifi.lastFlags, 19U);
    EXPECT_THAT(log.messages(), Contains("Removing Tarvo SSID!"));
}

// Lower-case "tarvo-1234" does not match the prefix "Tarvo", so only "Tarvo-5678" goes.
TEST_F(WiFiNetworkUtil, RemoveNetworkPrefixIsCaseSensitive) {
    wifi.profiles = profiles({"tarvo-1234", "Tarvo-5678"});
    EXPECT_TRUE(util.removeNetworkWithSSID("Tarvo"));
    EXPECT_THAT(wifi.ssids(), ElementsAre("tarvo-1234"));
}

// Both inputs leave nothing before the dot, so no profile matches; the call still answers true.
TEST_F(WiFiNetworkUtil, RemoveNetworkWithAnEmptyPrefixForgetsNothing) {
    for (const char* ssid : {"", ".setup"}) {
        SCOPED_TRACE(ssid);
        wifi.profiles = profiles({"Home", "Office"});
        EXPECT_TRUE(util.removeNetworkWithSSID(ssid));
        EXPECT_THAT(wifi.ssids(), ElementsAre("Home", "Office"));
    }
}

// With no match, the utility still disassociates once and commits the unchanged list.
TEST_F(WiFiNetworkUtil, RemoveNetworkWithoutAMatchStillLeavesAndCommits) {
    wifi.profiles = profiles({"Home", "Office"});
    EXPECT_TRUE(util.removeNetworkWithSSID("Tarvo.setup"));
    EXPECT_THAT(wifi.ssids(), ElementsAre("Home", "Office"));
    EXPECT_EQ(wifi.disassociations, 1);
    ASSERT_EQ(wifi.commits.size(), 1U);
    EXPECT_EQ(wifi.commits[0].networkProfiles, profiles({"Home", "Office"}));
    EXPECT_THAT(log.messages(), ::testing::Not(Contains("Removing Tarvo SSID!")));
}

// A refused commit answers false and logs, and the in-memory profiles stay as they were.
TEST_F(WiFiNetworkUtil, RemoveNetworkAnswersNoWhenTheCommitIsRefused) {
    wifi.profiles = profiles({"Tarvo-1", "Home"});
    wifi.commitSucceeds = false;
    EXPECT_FALSE(util.removeNetworkWithSSID("Tarvo"));
    EXPECT_THAT(wifi.ssids(), ElementsAre("Tarvo-1", "Home"));
    EXPECT_THAT(log.messages(), Contains("Apparently we couldn't save the old config back!"));
}

// Both "Tarvo-1" entries go. "Tarvo.2" is not cut at the dot here, so it does not match "Tarvo-2".
// The order of what remains is kept.
TEST_F(WiFiNetworkUtil, RemoveMultipleRemovesExactMatchesOnlyAndKeepsTheOrder) {
    wifi.profiles = profiles({"Tarvo-1", "Home", "Tarvo-2", "Tarvo", "Office", "Tarvo-1"});
    EXPECT_TRUE(util.removeMutipleNetworksWithSSIDs({"Tarvo-1", "Tarvo.2", "Office"}));
    EXPECT_THAT(wifi.ssids(), ElementsAre("Home", "Tarvo-2", "Tarvo"));
    EXPECT_EQ(wifi.disassociations, 0) << "the interface stays where it is";
}

TEST_F(WiFiNetworkUtil, JoinTakesANetworkInRange) {
    // The third field is false here; the entry set to true ("Locked") is the one whose join fails
    // with "needs a password".
    wifi.inRange = {{"Tarvo-1234", "ap-1", false}};
    EXPECT_TRUE(util.joinNetworkWithSSID("Tarvo-1234"));
    EXPECT_EQ(wifi.associated, "Tarvo-1234");
}

TEST_F(WiFiNetworkUtil, JoinOfANetworkOutOfRangeAnswersNo) {
    wifi.inRange = {{"Other", "ap-1", false}};
    EXPECT_FALSE(util.joinNetworkWithSSID("Tarvo-1234"));
    EXPECT_THAT(log.messages(), ElementsAre("Could not find network"));
    // "Home" is the association the in-memory interface starts with, so a failed search leaves it
    // untouched.
    EXPECT_EQ(wifi.associated, "Home");
}

TEST_F(WiFiNetworkUtil, JoinThatFailsAnswersNo) {
    wifi.inRange = {{"Locked", "ap-1", true}};
    EXPECT_FALSE(util.joinNetworkWithSSID("Locked"));
    EXPECT_THAT(log.messages(),
                ElementsAre("Couldn't connect: needs a password", "Could not join network"));
}

// Either missing argument makes the commit answer false before any commit is recorded.
TEST_F(WiFiNetworkUtil, CommitNeedsAConfigurationAndAnAuthorization) {
    network::WiFiAuthorization granted{"system.preferences", 19};
    EXPECT_FALSE(util.commitConfigChanges(std::nullopt, wifi, granted));
    EXPECT_FALSE(util.commitConfigChanges(network::WiFiConfiguration{}, wifi, std::nullopt));
    EXPECT_THAT(wifi.commits, IsEmpty());
}

// Without Wi-Fi, or with the radio off, nothing is touched.
TEST_F(WiFiNetworkUtil, EveryOperationAnswersNoWithTheRadioOffAndTouchesNothing) {
    wifi.power = false;
    wifi.profiles = profiles({"Tarvo-1", "Home"});
    wifi.inRange = {{"Tarvo-1", "ap-1", false}};
    EXPECT_FALSE(util.haveConfigurableWifi());
    EXPECT_FALSE(util.joinNetworkWithSSID("Tarvo-1"));
    EXPECT_FALSE(util.removeNetworkWithSSID("Tarvo"));
    EXPECT_FALSE(util.removeMutipleNetworksWithSSIDs({"Home"}));
    EXPECT_THAT(wifi.ssids(), ElementsAre("Tarvo-1", "Home"));
    EXPECT_THAT(wifi.commits, IsEmpty());
    EXPECT_THAT(wifi.scans, IsEmpty());
    EXPECT_EQ(wifi.disassociations, 0);
    EXPECT_EQ(wifi.associated, "Home");
}

// A client whose interface() is null makes every operation answer false.
TEST(WiFiNetworkUtilWithoutWiFi, EveryOperationAnswersNo) {
    struct NoWiFi : network::WiFiClient {
        std::shared_ptr<network::WiFiInterface> interface() override { return nullptr; }
    } client;
    CapturedLog log;
    TMWiFiNetworkUtil util(client, log);
    EXPECT_FALSE(util.haveConfigurableWifi());
    EXPECT_FALSE(util.joinNetworkWithSSID("Tarvo-1"));
    EXPECT_FALSE(util.removeNetworkWithSSID("Tarvo"));
    EXPECT_FALSE(util.removeMutipleNetworksWithSSIDs({"Home"}));
}

} // namespace
} // namespace tarvo::tool
