/*
 * Runs the built tarvo-host-names program end to end against a temporary root holding smb.conf and
 * a temporary home, then compares its printed report line for line. The fixture's run puts the
 * program path first in the argument vector, sends stdout and stderr to files in the home, checks
 * for a clean exit and returns stdout. The one test runs the program twice on the same root and
 * home. The name remembered by the first run is what the second run compares against after
 * smb.conf is rewritten.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/network/MachineNames.h"

namespace tarvo::tool {
namespace {

namespace t = tarvo::testing;

// tarvo-host-names on this machine, with its smb.conf under a fresh root and
// its user defaults in a fresh home; its output.
class HostNamesProgram : public ::testing::Test {
protected:
    std::string run(std::vector<std::string> arguments) {
        t::ProcessOptions options;
        options.socketStdio = false;
        options.stdoutPath = home / "stdout.txt";
        options.stderrPath = home / "stderr.txt";
        // No Avahi daemon answers on a bus that is nobody's.
        options.environment = {"HOME=" + home.path().string(), "TARVO_ROOT=" + root.path().string(),
                               "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home / "no-bus").string()};
        arguments.insert(arguments.begin(), t::builtProgram("tarvo-host-names").string());
        auto process = t::TestProcess::start(arguments, options);
        // A process that failed to start gives no status, which fails the expectation and prints
        // whatever stderr held.
        auto status = process ? process->wait() : std::nullopt;
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << t::readFile(options.stderrPath);
        return t::readFile(options.stdoutPath);
    }

    test::TempRoot root;
    t::TempDir home;
};

TEST_F(HostNamesProgram, ShowsThisMachinesNamesAndTheChosenOne) {
    root.write("/etc/samba/smb.conf", "[global]\n   netbios name = Tarvo-Test\n");
    const std::string host = machineHostName();
    // Cuts at the first dot. With no dot, find gives npos and substr keeps the whole name, so
    // "studio.lan" becomes "studio" and "studio" stays as it is.
    const std::string shortHost = host.substr(0, host.find('.'));
    const auto address = kernelSourceAddress();

    // Samba reports the configured "Tarvo-Test" in capitals, while "path host" echoes the host as
    // it was written in the path.
    std::string expected = "hostname = " + shortHost +
                           "\n"
                           "LocalHostName = (null)\n"
                           "NetBIOSName = TARVO-TEST\n"
                           "IPAddress = " +
                           address.value_or("(null)") +
                           "\n"
                           "best host name = TARVO-TEST\n"
                           "remembered NetBIOS name = TARVO-TEST (same as current: YES)\n"
                           "path host = tarvo-test\n"
                           "refers to this machine = YES\n"
                           "refers to this machine's old name = NO\n";
    // Without Avahi, "l" fails over to "n".
    std::string output =
        run({"-shareMethods", "ln", "--remember", "--path", R"(\\tarvo-test\Music)"});
    EXPECT_EQ(output, expected);

    // Renamed: the remembered name now marks paths to the old name as bad.
    root.write("/etc/samba/smb.conf", "[global]\n   netbios name = Renamed\n");
    // There is no --remember here, so the stored name from the first run stays TARVO-TEST while
    // the current one is RENAMED. "g" succeeds first and gives the short host name.
    output = run({"-shareMethods", "gn", "--path", "//TARVO-TEST/Music"});
    EXPECT_NE(output.find("best host name = " + shortHost + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("remembered NetBIOS name = TARVO-TEST (same as current: NO)\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("refers to this machine's old name = YES\n"), std::string::npos)
        << output;
}

} // namespace
} // namespace tarvo::tool
