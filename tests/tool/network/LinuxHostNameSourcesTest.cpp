/*
 * Tests the Linux host-name sources against this machine and against controlled inputs. The host
 * name comes from the system. The local name comes from an Avahi daemon reached over a sandboxed
 * system bus. The NetBIOS name comes from Samba's testparm run on the temporary root's smb.conf,
 * and the primary address from the default route. RecordingCommandRunner hands out queued answers
 * in order and records each argument vector, while ProcessCommandRunner runs the real program.
 * DefaultRoute's parser is fed route tables as text under a header line.
 */
#include "tool/network/LinuxHostNameSources.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/network/AvahiHostName.h"
#include "platform/network/DefaultRoute.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/AvahiSandbox.h"
#include "tests/testsupport/SystemBusAddress.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/RecordingCommandRunner.h"
#include "tests/tool/network/MachineNames.h"
#include "tool/ProcessCommandRunner.h"
#include "tool/network/SambaNetbiosName.h"

namespace tarvo::tool {
namespace {

const tarvo::testing::TempHome home;

TEST(LinuxHostNameSources, HostNameIsTheMachinesWholeName) {
    RecordingCommandRunner runner;
    EXPECT_EQ(LinuxHostNameSources(runner).hostName(), machineHostName());
}

TEST(LinuxHostNameSources, LocalHostNameIsWhatTheRunningAvahiDaemonAnnounces) {
    test::AvahiSandbox avahi;
    ASSERT_TRUE(avahi.ready()) << avahi.avahiLog();
    test::SystemBusAddress bus(avahi.busAddress());
    // Asked once the sandbox reports ready, and compared with the machine's host name up to its
    // first dot.
    auto name = network::AvahiHostName::current();
    // Avahi announces the host name up to its first dot.
    const std::string host = machineHostName();
    EXPECT_EQ(name, host.substr(0, host.find('.'))) << avahi.avahiLog();
}

TEST(LinuxHostNameSources, NoLocalHostNameWithoutAnAvahiDaemon) {
    tarvo::testing::TempDir dir;
    // A bus path where nothing listens leaves no daemon to ask, so the lookup gives nullopt.
    test::SystemBusAddress bus("unix:path=" + (dir / "no-bus").string());
    EXPECT_EQ(network::AvahiHostName::current(), std::nullopt);
}

TEST(LinuxHostNameSources, NetbiosNameIsSambasEffectiveNameForTheRootsSmbConf) {
    test::TempRoot root;
    ProcessCommandRunner runner = ProcessCommandRunner::forTool();
    LinuxHostNameSources sources(runner);
    // The root starts without smb.conf, so no name comes back.
    EXPECT_EQ(sources.netbiosName(), std::nullopt) << "no smb.conf under the root";

    root.write("/etc/samba/smb.conf", "[global]\n   netbios name = Tarvo-Test\n");
    // Samba reports the configured "Tarvo-Test" in capitals.
    EXPECT_EQ(sources.netbiosName(), "TARVO-TEST");
}

TEST(SambaNetbiosName, AsksTestparmForTheRootsSmbConfAsOneArgumentVector) {
    test::TempRoot root;
    RecordingCommandRunner runner;
    // The queued answer has status 0 and loading messages, then a blank line, then the name as the
    // last line.
    runner.answers.push_back({0, "Load smb config files from x\nLoaded services file OK.\n\n"
                                 "STUDIO\n"});
    EXPECT_EQ(SambaNetbiosName::current(runner), "STUDIO");
    ASSERT_EQ(runner.lines.size(), 1U);
    // The parameter name, space included, is a single element of the vector, and the config path
    // is resolved under the temporary root.
    EXPECT_EQ(runner.lines[0],
              (std::vector<std::string>{"testparm", "-s", "--parameter-name=netbios name",
                                        root.resolve("/etc/samba/smb.conf").string()}));

    // A nonzero status gives nullopt even though there is output text.
    runner.answers.push_back({1, "Error loading services.\n"});
    EXPECT_EQ(SambaNetbiosName::current(runner), std::nullopt);
}

TEST(SambaNetbiosName, ParsesTheLastNonEmptyLine) {
    // Blank lines and trailing spaces are ignored, so "NAME \n\n" after other lines gives "NAME".
    // Text that is only whitespace, or empty, gives nullopt.
    EXPECT_EQ(SambaNetbiosName::parse("a\nb\n\nNAME \n\n"), "NAME");
    EXPECT_EQ(SambaNetbiosName::parse("NAME"), "NAME");
    EXPECT_EQ(SambaNetbiosName::parse("\n \n"), std::nullopt);
    EXPECT_EQ(SambaNetbiosName::parse(""), std::nullopt);
}

struct RouteCase {
    const char* label;
    const char* table;
    std::optional<std::string> interface;
};

TEST(DefaultRoute, InterfaceIsTheUpDefaultRouteWithTheLowestMetric) {
    const char* header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\t"
                         "Window\tIRTT\n";
    // Each table follows the header line. Going by their labels, the cases pick the default route
    // with the lowest metric and skip a route that is down. They give nullopt when there is no
    // default route, when the lines don't parse, or when the table is empty.
    for (const auto& c : std::vector<RouteCase>{
             {"one",
              "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
              "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
              "eth0"},
             {"lowest metric",
              "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
              "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
              "eth0"},
             {"down route skipped",
              "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"
              "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
              "wlan0"},
             {"no default", "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
              std::nullopt},
             {"garbage", "eth0 zz yy\nshort\n", std::nullopt},
             {"empty", "", std::nullopt}}) {
        EXPECT_EQ(network::DefaultRoute::interfaceIn(std::string(header) + c.table), c.interface)
            << c.label;
    }
}

TEST(DefaultRoute, LoopbackHasItsAddress) {
    EXPECT_EQ(network::DefaultRoute::firstIPv4Address("lo"), "127.0.0.1");
    // An interface that does not exist gives nullopt.
    EXPECT_EQ(network::DefaultRoute::firstIPv4Address("no-such-interface"), std::nullopt);
}

TEST(LinuxHostNameSources, PrimaryAddressIsTheDefaultRoutesSourceOnThisMachine) {
    RecordingCommandRunner runner;
    auto address = LinuxHostNameSources(runner).primaryIPv4Address();
    auto expected = kernelSourceAddress();
    // Without a default route on this machine, the sources are expected to give nullopt as well.
    if (!expected) {
        EXPECT_EQ(address, std::nullopt) << "no default route, so no primary address";
        return;
    }
    EXPECT_EQ(address, expected);
}

} // namespace
} // namespace tarvo::tool
