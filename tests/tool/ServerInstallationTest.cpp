/*
 * Drives LibraryServerInstallation and ServerShareList through the fixture's fake runner and
 * login, then checks the files under the sandbox root and the exact command lines issued. The
 * first share installs the server: it copies the executable, writes the job file and credentials,
 * hands files to the share login's uid and loads the job. Later shares only rewrite the list and
 * send SIGHUP to the PID the listing reports. Removing the last share, or uninstalling, unloads
 * the job and deletes its files. Tests flip `runner.job` between calls to model a daemon that
 * runs, is loaded without a PID, or is unknown.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"
#include "tests/tool/ServerInstallationFixture.h"
#include "tool/LibraryServerLocations.h"

namespace tarvo::tool {
namespace {

// Held for the whole file so that log files written during each test land in a temporary home.
const tarvo::testing::TempHome home; // for the facade's log files

using Job = ServiceRunner::Job;
using L = LibraryServerLocations;

// The expected form of one share-list entry: a dictionary holding only its Path.
PlistValue share(const std::string& folder) {
    return PlistValue::dictionary({{"Path", PlistValue::string(folder)}});
}

TEST_F(ServerInstallationTest, TheFirstShareInstallsAndStartsTheServer) {
    ASSERT_TRUE(add("Music", "/srv/Music"));

    EXPECT_EQ(readSharesList(), (PlistValue::Dictionary{{"Music", share("/srv/Music")}}));
    EXPECT_EQ(readText(L::serverExecutable()),
              readText(tarvo::testing::builtProgram("TarvoLibraryServer")));
    EXPECT_TRUE(std::filesystem::is_directory(L::logFolder()));
    EXPECT_EQ(login.saves, 1);
    // The job runs the copied executable, is kept alive and started at load, and runs under the
    // name FakeServerLogin reports.
    const PlistValue::Dictionary job{
        {"Label", PlistValue::string("com.tarvo.TarvoLibraryServer")},
        {"ProgramArguments", PlistValue::array({PlistValue::string(L::serverExecutable())})},
        {"KeepAlive", PlistValue::boolean(true)},
        {"RunAtLoad", PlistValue::boolean(true)},
        {"UserName", PlistValue::string("TarvoDMS")}};
    EXPECT_EQ(readJobFile(), job);

    // The account of the sandbox's user database is named by its uid.
    const std::vector<std::vector<std::string>> expected = {
        {"chown", "root:0", L::serverExecutable()},
        {"chmod", "755", L::serverExecutable()},
        {"chown", "301", L::logFolder()},
        {"chown", "301", L::credentialsFile()},
        {"launchctl", "load", L::jobFile()}};
    // The executable is made root-owned with mode 755 before the log folder and credentials go to
    // uid 301. Loading comes last, after every file exists.
    EXPECT_EQ(runner.lines, expected);
    EXPECT_NE(logged.find("installed library server"), std::string::npos) << logged;
}

TEST_F(ServerInstallationTest, LaterSharesOnlySignalTheRunningServer) {
    ASSERT_TRUE(add("Music", "/srv/Music"));
    // From here on the listing reports PID 4242, so further adds must signal rather than
    // reinstall.
    runner.job = Job::Running;
    runner.lines.clear();

    // Shell metacharacters in both the name and the path are stored verbatim. The recorded lines
    // show that no command carries them, because signalling uses only the PID.
    const std::string odd = "/srv/Ke$ha \"Live\"; rm -rf /";
    EXPECT_TRUE(add("Ke$ha \"Live\"", odd));
    // Re-adding an existing name replaces its path; it does not add a second entry.
    EXPECT_TRUE(add("Music", "/srv/Other"));

    EXPECT_EQ(readSharesList(), (PlistValue::Dictionary{{"Ke$ha \"Live\"", share(odd)},
                                                        {"Music", share("/srv/Other")}}));
    const std::vector<std::string> list = {"launchctl", "list", "com.tarvo.TarvoLibraryServer"};
    const std::vector<std::string> hangUp = {"kill", "-HUP", "4242"};
    // Each add lists the job and then sends HUP to the listed PID, so two adds give four lines. A
    // save count of 1 shows the credentials were not made again.
    EXPECT_EQ(runner.lines, (std::vector<std::vector<std::string>>{list, hangUp, list, hangUp}));
    EXPECT_EQ(login.saves, 1);
}

TEST_F(ServerInstallationTest, AShareAddedWhileTheServerDoesNotRunIsKeptButAnswersNo) {
    ASSERT_TRUE(add("Music", "/srv/Music"));
    // The list is written before signalling, so in both non-running states the share stays
    // although add answers false. The log tells a missing job from a missing PID.
    for (Job state : {Job::LoadedNotRunning, Job::Unknown}) {
        runner.job = state;
        logged.clear();
        EXPECT_FALSE(add("Talk", "/srv/Talk"));
        EXPECT_TRUE(readSharesList()->contains("Talk"));
        EXPECT_NE(logged.find(state == Job::Unknown ? "signal library server dictionary not found"
                                                    : "signal library server pid not found"),
                  std::string::npos)
            << logged;
    }
}

// An executable already at the destination makes the copy fail. The install stops before the job
// file and load, and the old bytes stay.
TEST_F(ServerInstallationTest, AStaleExecutableMakesTheFirstInstallFail) {
    std::filesystem::create_directories(L::serverFolder());
    std::ofstream(L::serverExecutable()) << "old";

    EXPECT_FALSE(add("Music", "/srv/Music"));
    EXPECT_NE(logged.find("error copying library server executable: "), std::string::npos)
        << logged;
    EXPECT_EQ(readText(L::serverExecutable()), "old");
    EXPECT_FALSE(readJobFile());
    EXPECT_FALSE(ran({"launchctl", "load", L::jobFile()}));
}

TEST_F(ServerInstallationTest, RemovingTheLastShareRemovesAllButTheLogFolder) {
    ASSERT_TRUE(add("Music", "/srv/Music"));
    runner.job = Job::Running;
    ASSERT_TRUE(add("Talk", "/srv/Talk"));

    // Removing a share that is not the last only rewrites the list and signals the running server.
    EXPECT_TRUE(logging([&] { return shares.removeServerShare("Talk"); }));
    EXPECT_EQ(readSharesList(), (PlistValue::Dictionary{{"Music", share("/srv/Music")}}));
    EXPECT_TRUE(ran({"kill", "-HUP", "4242"}));

    EXPECT_TRUE(logging([&] { return shares.removeServerShare("Music"); }));
    // The last removal deletes the list, job file, executable and credentials, while the log and
    // server folders survive.
    for (const auto& gone :
         {sharesList(), L::jobFile(), L::serverExecutable(), L::credentialsFile()}) {
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    }
    EXPECT_TRUE(std::filesystem::is_directory(L::logFolder()));
    EXPECT_TRUE(std::filesystem::is_directory(L::serverFolder()));
    EXPECT_TRUE(ran({"launchctl", "unload", L::jobFile()}));
    EXPECT_NE(logged.find("removed library server"), std::string::npos) << logged;
}

TEST_F(ServerInstallationTest, RemoveAndUninstallRefuseWhatIsNotThere) {
    // With no share list, both operations refuse, and the empty `lines` shows no command was run.
    EXPECT_FALSE(logging([&] { return shares.uninstallLibraryServer(); }));
    EXPECT_FALSE(logging([&] { return shares.removeServerShare("Music"); }));
    EXPECT_NE(logged.find("server config file not found"), std::string::npos) << logged;
    EXPECT_TRUE(runner.lines.empty());

    ASSERT_TRUE(add("Music", "/srv/Music"));
    // Names are matched case-sensitively: "music" does not find "Music".
    EXPECT_FALSE(logging([&] { return shares.removeServerShare("music"); }));
    EXPECT_NE(logged.find("server share name not found"), std::string::npos) << logged;

    // A list that is no dictionary is left as it is.
    std::ofstream(sharesList()) << "not a property list";
    // A list file that does not parse as a dictionary makes both add and remove fail, and its text
    // is left untouched.
    EXPECT_FALSE(add("Talk", "/srv/Talk"));
    EXPECT_NE(logged.find("server config file write failed"), std::string::npos) << logged;
    EXPECT_FALSE(logging([&] { return shares.removeServerShare("Music"); }));
    EXPECT_EQ(readText(sharesList()), "not a property list");
}

TEST_F(ServerInstallationTest, UninstallStopsTheServerAndForgetsItsCredentials) {
    ASSERT_TRUE(add("Music", "/srv/Music"));
    EXPECT_TRUE(logging([&] { return shares.uninstallLibraryServer(); }));
    EXPECT_FALSE(std::filesystem::exists(sharesList()));
    EXPECT_FALSE(std::filesystem::exists(L::credentialsFile()));
    EXPECT_TRUE(ran({"launchctl", "unload", L::jobFile()}));
}

TEST_F(ServerInstallationTest, UpgradeLoadsTheNewServerAndKeepsCredentialsAndShares) {
    ASSERT_TRUE(add("Music", "/srv/Music"));
    const std::string credentials = readText(L::credentialsFile());
    const std::string list = readText(sharesList());
    const auto bundle = path("/tmp/New.app/Contents/MacOS");
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "TarvoLibraryServer") << "#!/bin/sh\n";
    std::filesystem::permissions(bundle / "TarvoLibraryServer", std::filesystem::perms::owner_all);
    runner.lines.clear();

    // The upgrade unloads first and loads last. Credentials and the list stay byte-for-byte the
    // same, and no new password is saved.
    EXPECT_TRUE(logging([&] { return installation.upgradeLibraryServer(path("/tmp/New.app")); }));
    EXPECT_EQ(readText(L::serverExecutable()), "#!/bin/sh\n");
    EXPECT_EQ(readText(L::credentialsFile()), credentials);
    EXPECT_EQ(readText(sharesList()), list);
    EXPECT_EQ(login.saves, 1);
    EXPECT_EQ(runner.lines.front(),
              (std::vector<std::string>{"launchctl", "unload", L::jobFile()}));
    EXPECT_EQ(runner.lines.back(), (std::vector<std::string>{"launchctl", "load", L::jobFile()}));

    // A bundle without the server changes nothing more.
    EXPECT_FALSE(logging([&] { return installation.startLibraryServer(false, path("/tmp")); }));
    EXPECT_NE(logged.find("error tool source path is nil"), std::string::npos) << logged;
}

// A credentials file that already exists is neither rewritten nor saved again, and it is not
// chowned.
TEST_F(ServerInstallationTest, AnExistingCredentialsFileIsNeverRewritten) {
    std::filesystem::create_directories(L::serverFolder());
    std::ofstream(L::credentialsFile()) << "kept";
    ASSERT_TRUE(add("Music", "/srv/Music"));
    EXPECT_EQ(readText(L::credentialsFile()), "kept");
    EXPECT_EQ(login.saves, 0);
    EXPECT_FALSE(ran({"chown", "301", L::credentialsFile()}));
}

// Without a login name the job has only four keys, lacking UserName, and the only chown is the one
// to root.
TEST_F(ServerInstallationTest, WithoutALoginNameTheJobRunsAsTheDefaultUser) {
    login.name.reset();
    ASSERT_TRUE(add("Music", "/srv/Music"));
    auto job = readJobFile();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->size(), 4U);
    EXPECT_FALSE(job->contains("UserName"));
    for (const auto& line : runner.lines) {
        EXPECT_FALSE(line[0] == "chown" && line[1] != "root:0") << line[1];
    }
}

// uninstallLaunchdTask deletes the server folder and the legacy job file. A second run, with both
// already gone, still answers true and only logs the errors.
TEST_F(ServerInstallationTest, UninstallingTheOldTaskRemovesTheServerFolderAndAlwaysAnswersYes) {
    ASSERT_TRUE(add("Music", "/srv/Music"));
    std::ofstream(L::legacyJobFile()) << "old job";
    EXPECT_TRUE(logging([&] { return installation.uninstallLaunchdTask(); }));
    EXPECT_FALSE(std::filesystem::exists(L::serverFolder()));
    EXPECT_FALSE(std::filesystem::exists(L::legacyJobFile()));
    EXPECT_NE(logged.find("Removed /Library/Application Support/Tarvo"), std::string::npos);
    EXPECT_NE(logged.find("Removed com.tarvo.vavodev.plist"), std::string::npos);

    EXPECT_TRUE(logging([&] { return installation.uninstallLaunchdTask(); }));
    EXPECT_NE(logged.find("Error removing Application Support/Tarvo, "), std::string::npos);
    EXPECT_NE(logged.find("Error removing com.tarvo.vavodev.plist, "), std::string::npos);
}

} // namespace
} // namespace tarvo::tool
