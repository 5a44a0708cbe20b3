/*
 * Runs the built tarvo-admin as a child process, one Wi-Fi command per run, and checks the single
 * result line it prints on stdout. Where a NetworkManagerMock is used, the test also checks the
 * mock's state afterwards. runCommand gives each run a fresh temporary HOME and TMPDIR. It adds
 * DBUS_SYSTEM_BUS_ADDRESS only when a bus address is passed. The tests cover three setups: a
 * machine without a system bus, a mock without a usable Wi-Fi device, and a full sequence of
 * changes against a working mock.
 */
#include <filesystem>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"
#include "tests/testsupport/NetworkManagerMock.h"

namespace tarvo::tool {
namespace {

using ::testing::ElementsAre;
namespace t = tarvo::testing;

// exitCode stays -1 when the process could not start, could not be waited for, or ended by a
// signal.
struct AdminRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// One Wi-Fi command through tarvo-admin, which (as root) starts the real
// shareTool; `busAddress` is the system bus both see, when given.
AdminRun runCommand(const std::vector<std::string>& arguments,
                    const std::optional<std::string>& busAddress) {
    t::TempDir dir;
    t::ProcessOptions options;
    options.socketStdio = false;
    options.stdoutPath = dir / "stdout.txt";
    options.stderrPath = dir / "stderr.txt";
    // Only HOME and TMPDIR are listed here, both pointing into this run's own temporary folder.
    options.environment = {"HOME=" + dir.path().string(), "TMPDIR=" + dir.path().string()};
    // Without an address, no bus variable is given, so the tool falls back to its default system
    // bus.
    if (busAddress) {
        options.environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + *busAddress);
    }
    // Each command is one argument that contains spaces, and each "key=value" pair is one more
    // argument after it.
    std::vector<std::string> argv = {t::builtProgram("tarvo-admin").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto process = t::TestProcess::start(argv, options);
    AdminRun run;
    // A process that failed to start gives no status, which leaves exitCode at -1.
    auto status = process ? process->wait() : std::nullopt;
    if (status && WIFEXITED(*status)) {
        run.exitCode = WEXITSTATUS(*status);
    }
    // Both files are read while the temporary folder is still in scope.
    run.out = t::readFile(options.stdoutPath);
    run.err = t::readFile(options.stderrPath);
    return run;
}

// There is one entry for each of the four Wi-Fi commands, each with an ssid where the command
// takes one.
const std::vector<std::vector<std::string>> kCommands = {
    {"wifi card present"},
    {"wifi join network", "ssid=Tarvo-1234"},
    {"wifi remove network", "ssid=Tarvo.setup"},
    {"wifi remove multiple", "ssid=Home", "ssid=Tarvo-1234"},
};

// This machine's own system bus, as the tool would meet it.
TEST(WiFiCommands, AnswerNoOnAMachineWithoutNetworkManager) {
    // Only a machine with no system bus socket at this path can show how the tool behaves without
    // NetworkManager.
    if (std::filesystem::exists("/run/dbus/system_bus_socket")) {
        GTEST_SKIP() << "this machine has a system bus; the private-bus case covers it";
    }
    for (const auto& command : kCommands) {
        SCOPED_TRACE(command.front());
        auto run = runCommand(command, std::nullopt);
        EXPECT_EQ(run.out, "tool result fail\n") << run.err;
        EXPECT_EQ(run.exitCode, 1);
    }
}

// The first loop runs with only an Ethernet device; the second adds a Wi-Fi device in range but
// turns its radio off. In both, every command must answer fail and change nothing.
TEST(WiFiCommands, AnswerNoAndChangeNothingWithTheRadioOffOrWithoutAWiFiDevice) {
    test::NetworkManagerMock nm;
    ASSERT_TRUE(nm.ready()) << nm.log();
    nm.addEthernetDevice("eth0");
    nm.addSavedWiFi("Home");
    nm.addSavedWiFi("Tarvo-1234");
    for (const auto& command : kCommands) {
        SCOPED_TRACE(command.front() + " without a Wi-Fi device");
        EXPECT_EQ(runCommand(command, nm.busAddress()).out, "tool result fail\n");
    }
    const auto device = nm.addWiFiDevice("wlan0");
    nm.addAccessPoint(device, "open", "Tarvo-1234", test::NetworkManagerMock::kOpen);
    nm.setWirelessEnabled(false);
    for (const auto& command : kCommands) {
        SCOPED_TRACE(command.front() + " with the radio off");
        EXPECT_EQ(runCommand(command, nm.busAddress()).out, "tool result fail\n");
    }
    EXPECT_THAT(nm.savedConnectionIds(), ElementsAre("Home", "Tarvo-1234"));
    EXPECT_EQ(nm.activeConnectionOf(device), "/");
}

// The steps run in order against one mock, so each step sees what the earlier ones left behind.
TEST(WiFiCommands, ChangeTheSavedNetworksOfNetworkManager) {
    test::NetworkManagerMock nm;
    ASSERT_TRUE(nm.ready()) << nm.log();
    const auto device = nm.addWiFiDevice("wlan0");
    nm.addAccessPoint(device, "open", "Tarvo-1234", test::NetworkManagerMock::kOpen);
    for (const char* ssid : {"Home", "Tarvo-1234", "Office", "Tarvo-5678", "Cafe"}) {
        nm.addSavedWiFi(ssid);
    }
    EXPECT_EQ(runCommand({"wifi card present"}, nm.busAddress()).out, "tool result ok\n");

    EXPECT_EQ(runCommand({"wifi join network", "ssid=Tarvo-1234"}, nm.busAddress()).out,
              "tool result ok\n");
    EXPECT_NE(nm.activeConnectionOf(device), "/");
    // "Elsewhere" has no access point in range, so the join fails.
    EXPECT_EQ(runCommand({"wifi join network", "ssid=Elsewhere"}, nm.busAddress()).out,
              "tool result fail\n");

    // Without a name there is nothing to forget, nor to leave.
    EXPECT_EQ(runCommand({"wifi remove network"}, nm.busAddress()).out, "tool result fail\n");
    EXPECT_NE(nm.activeConnectionOf(device), "/");

    // "Tarvo.setup" is cut to "Tarvo", which deletes the first match, "Tarvo-1234". The command
    // also leaves the active network.
    EXPECT_EQ(runCommand({"wifi remove network", "ssid=Tarvo.setup"}, nm.busAddress()).out,
              "tool result ok\n");
    EXPECT_EQ(nm.activeConnectionOf(device), "/");
    EXPECT_THAT(nm.savedConnectionIds(), ElementsAre("Home", "Office", "Tarvo-5678", "Cafe"));

    // The match is by whole name: "Office" and "Cafe" go, "Tarvo" matches nothing, and the command
    // still answers ok.
    EXPECT_EQ(runCommand({"wifi remove multiple", "ssid=Office", "ssid=Cafe", "ssid=Tarvo"},
                         nm.busAddress())
                  .out,
              "tool result ok\n");
    EXPECT_THAT(nm.savedConnectionIds(), ElementsAre("Home", "Tarvo-5678"));
}

} // namespace
} // namespace tarvo::tool
