/*
 * Checks that the daemon announces itself on loopback through a private Avahi instance and
 * withdraws the announcement when it ends, and that it keeps running when no message bus answers.
 * The first test points the daemon's system bus address at the sandbox bus. It polls avahi-browse
 * output until a resolved line carries the daemon's port, then terminates the daemon and polls
 * until that line is gone. The second test points the bus address at a path in the temporary root,
 * waits for the registration error in the log, and then proves the main loop still carries out a
 * reload.
 */
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/testsupport/AvahiSandbox.h"
#include "tests/testsupport/DaemonProcess.h"
#include "tests/testsupport/LoopbackPort.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo {
namespace {

// Each daemon gets its own free loopback port as decimal text, so a test can tell its own
// announcement from any other by the port field.
std::string freePort() {
    return std::to_string(test::freeLoopbackPort());
}

// True when a resolved line of avahi-browse's parsable output shows our
// service on `port`: "=;lo;IPv4;TarvoLibraryServer;Web Site;local;host;127.0.0.1;port;txt".
bool announces(const std::string& browseOutput, const std::string& port) {
    // Fields are split on ';' with no unescaping, so a service name containing ';' would shift
    // every later field.
    std::istringstream lines(browseOutput);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');) {
            fields.push_back(field);
        }
        // Only resolved lines ('=' first) on interface lo qualify; lines with fewer than nine
        // fields never have a port, so they are skipped.
        if (fields.size() >= 9 && fields[0] == "=" && fields[1] == "lo" &&
            fields[3] == "TarvoLibraryServer" && fields[8] == port) {
            return true;
        }
    }
    return false;
}

// Polls every 200 ms for up to 15 seconds; a condition that never holds costs the full 15 seconds
// before returning false.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

TEST(DNSServiceRegistration, IsSeenOnLoopbackAndWithdrawnWhenTheDaemonEnds) {
    test::AvahiSandbox avahi;
    ASSERT_TRUE(avahi.ready()) << avahi.avahiLog();
    test::TempRoot root;
    const std::string port = freePort();
    test::DaemonProcess daemon(
        root.path(), {{"TARVO_PORT", port}, {"DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress()}});

    std::string seen;
    // `seen` keeps the latest browse output so that a failed wait prints what Avahi last reported.
    EXPECT_TRUE(eventually([&] { return announces(seen = avahi.browse("_http._tcp"), port); }))
        << seen;
    EXPECT_EQ(daemon.countInLog("Error registering service"), 0u);

    // The daemon must exit with status 0 before the withdrawal is checked; the second wait
    // succeeds once no resolved line with this port remains.
    EXPECT_EQ(daemon.terminate(), 0);
    EXPECT_TRUE(eventually([&] { return !announces(seen = avahi.browse("_http._tcp"), port); }))
        << seen;
}

TEST(DNSServiceRegistration, IsLoggedAndSkippedWhenNoServiceAnswers) {
    test::TempRoot root;
    test::DaemonProcess daemon(root.path(), {{"TARVO_PORT", freePort()},
                                             {"DBUS_SYSTEM_BUS_ADDRESS",
                                              "unix:path=" + root.resolve("/no-bus").string()}});
    // The error text must be followed by a minus sign, so the logged code is negative.
    ASSERT_TRUE(daemon.waitForLog([](const std::string& log) {
        return log.find("Error registering service: -") != std::string::npos;
    })) << daemon.logText();

    // Still serving its main loop: a reload is carried out.
    ASSERT_TRUE(daemon.waitUntilHandling(SIGHUP));
    // Waiting for the handler first matters because SIGHUP's default action would end the process
    // instead of reloading.
    daemon.signal(SIGHUP);
    EXPECT_TRUE(daemon.waitForLog([](const std::string& log) {
        return log.find("Caught SIGHUP: reload shares") != std::string::npos;
    }));
    EXPECT_EQ(daemon.terminate(), 0);
}

} // namespace
} // namespace tarvo
