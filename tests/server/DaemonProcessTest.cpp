#include "tests/testsupport/DaemonProcess.h"

#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "crypto/CredentialsRecord.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo {
namespace {

constexpr const char* kShares = "/Users/Shared/Tarvo/Shares.plist";
constexpr const char* kServerInfo = "/Library/Application Support/Tarvo/serverInfo";
constexpr const char* kSharesXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Music</key>"
    "<dict><key>Path</key><string>/srv/Music</string></dict></dict></plist>";
constexpr const char* kCredentialsMissing = "HTTPServer: serverInfo file read error";

class Daemon : public testing::Test {
protected:
    void writeConfiguration() const {
        root.write(kShares, kSharesXml);
        root.write(kServerInfo, CredentialsRecord::encode("TarvoDMS", "pass"));
    }

    test::TempRoot root;
};

TEST_F(Daemon, LogsAMissingSharesListAndEndsWithZeroOnTermination) {
    test::DaemonProcess daemon(root.path(), {{"TARVO_PORT", "0"}});

    ASSERT_TRUE(daemon.waitForLog([](const std::string& log) {
        return log.find("HTTPServer: Shares.plist file does not exist") != std::string::npos;
    }));
    EXPECT_EQ(daemon.terminate(), 0);
    // The log line has the default formatter's time stamp in front.
    EXPECT_NE(daemon.logText().find(":"), std::string::npos);
}

TEST_F(Daemon, NeverLosesTheFinalStateOfQuickSuccessiveReloads) {
    writeConfiguration();
    test::DaemonProcess daemon(root.path(), {{"TARVO_PORT", "0"}});
    ASSERT_TRUE(daemon.waitUntilHandling(SIGHUP));

    // Each round ends in a state that only a reload after the last change
    // can see: the credentials file is gone. A lost wake-up leaves the round
    // without its error line.
    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
        const std::size_t before = daemon.countInLog(kCredentialsMissing);
        writeConfiguration();
        daemon.signal(SIGHUP);
        std::filesystem::remove(root.resolve(kServerInfo));
        daemon.signal(SIGHUP);
        ASSERT_TRUE(daemon.waitForLog([&](const std::string&) {
            return daemon.countInLog(kCredentialsMissing) > before;
        })) << "round "
            << round;
    }
    EXPECT_GE(daemon.countInLog("Caught SIGHUP: reload shares"), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(daemon.terminate(), 0);
}

TEST_F(Daemon, KeepsRunningOnHostileConfigurationFiles) {
    test::DaemonProcess daemon(root.path(), {{"TARVO_PORT", "0"}});
    ASSERT_TRUE(daemon.waitUntilHandling(SIGHUP));
    // The first load, before any file exists, is over before the rounds begin.
    ASSERT_TRUE(daemon.waitForLog([](const std::string& log) {
        return log.find("HTTPServer: Shares.plist file does not exist") != std::string::npos;
    }));
    const char* hostile[] = {"", "<plist><dict><key>a</key>", "bplist00\xff\xff\xff",
                             "<plist><array><string>x</string></array></plist>"};
    constexpr const char* kUnreadable = "HTTPServer: Shares.plist file read error";
    constexpr const char* kUndecodable = "HTTPServer: serverInfo decryption error";
    std::size_t round = 0;
    for (const char* contents : hostile) {
        root.write(kShares, contents);
        root.write(kServerInfo, "not hex at all\n");
        daemon.signal(SIGHUP);
        // Each reload logs both lines, the credentials' last.
        ++round;
        ASSERT_TRUE(daemon.waitForLog([&](const std::string&) {
            return daemon.countInLog(kUndecodable) >= round;
        })) << "round "
            << round << "\n"
            << daemon.logText();
        EXPECT_EQ(daemon.countInLog(kUnreadable), round);
    }
    EXPECT_EQ(daemon.terminate(), 0);
}

} // namespace
} // namespace tarvo
