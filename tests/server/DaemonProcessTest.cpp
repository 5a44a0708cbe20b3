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
constexpr const char* kCredentialsUndecodable = "HTTPServer: serverInfo decryption error";

class Daemon : public testing::Test {
protected:
    void writeConfiguration() const {
        writeWhole(kShares, kSharesXml);
        writeWhole(kServerInfo, CredentialsRecord::encode("TarvoDMS", "pass"));
    }

    // Replaces the file in one step, so that a reload never reads it half
    // written.
    void writeWhole(const char* path, std::string_view contents) const {
        const auto target = root.resolve(path);
        const auto temporary = target.string() + ".new";
        root.write(std::string(path) + ".new", contents);
        std::filesystem::rename(temporary, target);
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

    // Each round ends in a state that only a reload after the round's last
    // change can see, and that differs from where the round before ended:
    // the credentials file is gone in even rounds and undecodable in odd
    // ones. A lost wake-up leaves the round without its error line. (Signals
    // sent close together may be taken by one reload, so the rounds need not
    // each have a reload of their own.)
    constexpr int kRounds = 16;
    for (int round = 0; round < kRounds; ++round) {
        const bool removes = round % 2 == 0;
        const char* expected = removes ? kCredentialsMissing : kCredentialsUndecodable;
        const std::size_t before = daemon.countInLog(expected);
        writeConfiguration();
        daemon.signal(SIGHUP);
        if (removes) {
            std::filesystem::remove(root.resolve(kServerInfo));
        } else {
            writeWhole(kServerInfo, "not hex at all\n");
        }
        daemon.signal(SIGHUP);
        ASSERT_TRUE(daemon.waitForLog([&](const std::string&) {
            return daemon.countInLog(expected) > before;
        })) << "round "
            << round;
    }
    EXPECT_TRUE(daemon.waitForLog([](const std::string& log) {
        return log.find("Caught SIGHUP: reload shares") != std::string::npos;
    }));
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
    std::size_t round = 0;
    for (const char* contents : hostile) {
        root.write(kShares, contents);
        root.write(kServerInfo, "not hex at all\n");
        daemon.signal(SIGHUP);
        // Each reload logs both lines, the credentials' last.
        ++round;
        ASSERT_TRUE(daemon.waitForLog([&](const std::string&) {
            return daemon.countInLog(kCredentialsUndecodable) >= round;
        })) << "round "
            << round << "\n"
            << daemon.logText();
        EXPECT_EQ(daemon.countInLog(kUnreadable), round);
    }
    EXPECT_EQ(daemon.terminate(), 0);
}

} // namespace
} // namespace tarvo
