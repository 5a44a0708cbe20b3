/*
 * End-to-end tests of the installer, run through the InstallerFlowTest fixture. Each test lays out
 * bundles under a temporary root and runs the installer with path arguments and a credentials
 * argument. It then checks the window texts and size, the alerts, the log, the files left behind
 * and the recorded launches. Tests that really move, replace or delete bundles are skipped unless
 * the process runs with effective user 0. Helpers compare texts against the localizer's strings
 * for the same keys, drive a launchctl built with the tests, and write shell scripts that carry a
 * marker comment.
 */
#include <QProcess>
#include <unistd.h>

#include "InstallerHarness.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TRLocalizer.h"

namespace tarvo::test {

namespace {

// The localizer's text for key as a QString. Tests compare whole strings against it, so a changed
// string table changes both sides together.
QString localized(std::string_view key) {
    return QString::fromStdString(
        support::TRLocalizer::sharedLocalizer().localizedStringForKey(key, std::string("{}")));
}

// The generic failure: exactly one alert, with the subtitle as its text, the message as its
// informative text and a single OK button, after which the installer has quit.
void expectUnexpectedErrorAlert(const InstallerRun& run) {
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].text, localized("<InstallerUnexpectedErrorSubtitle>"));
    EXPECT_EQ(run.alerts[0].informativeText, localized("<InstallerUnexpectedErrorMessage>"));
    EXPECT_EQ(run.alerts[0].buttons, QStringList{localized("<OK>")});
    EXPECT_TRUE(run.quit);
}

// Every visible label and each alert's text and informative text must pass isTranslated.
void expectTranslated(const InstallerRun& run) {
    for (const auto& text :
         {run.windowTitle, run.titleText, run.bodyText, run.cancelButton, run.nextButton}) {
        EXPECT_TRUE(isTranslated(text)) << text.toStdString();
    }
    for (const auto& alert : run.alerts) {
        EXPECT_TRUE(isTranslated(alert.text)) << alert.text.toStdString();
        EXPECT_TRUE(isTranslated(alert.informativeText)) << alert.informativeText.toStdString();
    }
}

// The tool's rights here are simply an effective user of 0.
bool haveToolRights() {
    return geteuid() == 0;
}

// Runs the launchctl program built for the tests and blocks until it ends. The optional output
// gets its standard output, and the result is its exit code.
int launchctl(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    QProcess process;
    QStringList list;
    for (const auto& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    process.start(QString::fromStdString(testing::builtProgram("launchctl").string()), list);
    process.waitForFinished();
    if (output != nullptr) {
        *output = process.readAllStandardOutput().toStdString();
    }
    return process.exitCode();
}

// The marker sits in a comment line so that tests can find a script by its text. The script sleeps
// for 300 seconds, and its mode is 0755 so it can be run.
void writeScript(const std::filesystem::path& path, const std::string& marker) {
    std::filesystem::create_directories(path.parent_path());
    testing::writeFile(path, "#!/bin/sh\n# " + marker + "\nexec sleep 300\n");
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

} // namespace

// With no paths the window keeps its 206-pixel height and is centred on the 1024x768 display:
// ((1024 - 480) / 2, (768 - 206) / 2) = (272, 281).
TEST_F(InstallerFlowTest, NeitherPathGivenReportsBundleNotFound) {
    auto run = runInstaller({}, std::nullopt);
    EXPECT_TRUE(log_->contains("Installer error: bundle not found"));
    expectUnexpectedErrorAlert(run);
    expectTranslated(run);
    EXPECT_EQ(run.titleText, localized("<InstallerInstallTarvoSubtitle>"));
    EXPECT_EQ(run.windowHeight, 206);
    EXPECT_EQ(run.windowPosition, QPoint((1024 - 480) / 2, (768 - 206) / 2)) << "centred";
}

TEST_F(InstallerFlowTest, NoNotificationWithinTheDeadlineShowsTheUnexpectedError) {
    auto old = makeBundle(applications() / "Tarvo.app", "Tarvo", "old");
    // Rights that come after the deadline are not taken: the error stands.
    auto run = runInstaller({"-TMInstallToolTrashPath", old.string()}, std::nullopt, [this] {
        postCredentials(haveToolRights() ? "" : std::string(64, '0'));
    });
    EXPECT_TRUE(log_->contains("Installer error: credentials not received"));
    EXPECT_FALSE(run.authorized);
    expectUnexpectedErrorAlert(run);
    EXPECT_EQ(markerOf(old), "old") << "nothing may be touched without rights";
}

TEST_F(InstallerFlowTest, NotificationWithoutCredentialsShowsTheUnexpectedError) {
    auto old = makeBundle(applications() / "Tarvo.app", "Tarvo", "old");
    // "--none" is passed as the credentials argument. The log must say the credentials were not
    // found and not that they failed to arrive, which tells the two failures apart.
    auto run = runInstaller({"-TMInstallToolTrashPath", old.string()}, "--none");
    EXPECT_TRUE(log_->contains("Installer error: credentials not found"));
    EXPECT_FALSE(log_->contains("Installer error: credentials not received"));
    expectUnexpectedErrorAlert(run);
}

TEST_F(InstallerFlowTest, RefusedRightsNameTheApplicationsFolder) {
    auto old = makeBundle(applications() / "Tarvo.app", "Tarvo", "old");
    auto fresh = makeBundle(scratch_->path() / "Tarvo.app", "Tarvo", "new");
    // Not one of our tokens: no rights come of it.
    auto run = runInstaller(
        {"-TMInstallToolSrcPath", fresh.string(), "-TMInstallToolTrashPath", old.string()},
        std::string(64, '0'));
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].text, localized("<InstallerBadPermissionSubtitle>"));
    // This message takes the folder name as its one argument, so it is looked up with
    // "Applications" rather than through localized().
    auto message =
        QString::fromStdString(support::TRLocalizer::sharedLocalizer().localizedStringForKey(
            "<InstallerBadPermissionMessage_1>", std::string("Applications")));
    EXPECT_EQ(run.alerts[0].informativeText, message);
    expectTranslated(run);
    EXPECT_EQ(markerOf(old), "old");
}

// Update path: the running copy must be asked to quit, the bundle's marker must become "new", and
// the old path's executable must show two launches. The first is startApplication's; the second is
// the relaunch, carrying -TRResumeSelfUpdate YES.
TEST_F(InstallerFlowTest, UpdateReplacesTheBundleAndRelaunchesItToResume) {
    if (!haveToolRights()) {
        GTEST_SKIP() << "the tool needs root rights here";
    }
    auto old = makeBundle(applications() / "Tarvo.app", "Tarvo", "old");
    auto fresh = makeBundle(scratch_->path() / "Tarvo.app", "Tarvo", "new");
    auto& running = startApplication(old);

    auto run = runInstaller({"-TMInstallToolSrcPath", fresh.string(), "-TMInstallToolTrashPath",
                             old.string(), "-TMInstallToolIsUpdate", "YES"},
                            "");
    // The streamed message is built only when the check fails, that is when there is at least one
    // alert to index.
    EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text.toStdString();
    EXPECT_TRUE(run.quit);
    EXPECT_EQ(run.titleText, localized("<ControllerUpdateWizard_Title>"));
    EXPECT_EQ(run.bodyText, localized("<ControllerUpdateWizard_Installing>"));
    EXPECT_EQ(run.nextButton, localized("<Next>"));
    // Update runs use a window of a different height from the 206 of install and error runs.
    EXPECT_NE(run.windowHeight, 206);
    expectTranslated(run);

    EXPECT_EQ(running.state(), QProcess::NotRunning) << "the running copy was asked to quit";
    EXPECT_EQ(markerOf(old), "new");
    auto launches = launchesOf(old / "Contents" / "MacOS" / "Tarvo", 2);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_NE(launches[1].find(" args=-TRResumeSelfUpdate YES"), std::string::npos) << launches[1];
}

// The library server as the tool installs it: shares list, job file and
// executable under the root; the job is loaded (running) only when asked.
class LibraryServerFixture {
public:
    // Writes an empty shares dictionary, the old server script and the job file, but does not load
    // the job. The destructor unloads it whether or not it was ever loaded.
    explicit LibraryServerFixture(const TempRoot& root) : root_(root) {
        root.write("/Users/Shared/Tarvo/Shares.plist", "<plist><dict/></plist>");
        writeScript(executable(), "old server");
        writeJob();
    }
    ~LibraryServerFixture() { launchctl({"unload", jobFile().string()}); }

    std::filesystem::path executable() const {
        return root_.resolve("/Library/Application Support/Tarvo/TarvoLibraryServer");
    }
    std::filesystem::path jobFile() const {
        return root_.resolve("/Library/LaunchDaemons/com.tarvo.TarvoLibraryServer.plist");
    }
    // Loads the job afresh, as root: the share login account the tool names
    // in the jobs it writes does not exist under the test's root.
    void start() const {
        // Unloading, writing the job again and then loading replaces whatever job the installer
        // last wrote with this fixture's own form.
        launchctl({"unload", jobFile().string()});
        writeJob();
        EXPECT_EQ(launchctl({"load", jobFile().string()}), 0);
    }
    // The job counts as running only when list succeeds and its output has a "PID" key.
    bool running() const {
        std::string listing;
        return launchctl({"list", "com.tarvo.TarvoLibraryServer"}, &listing) == 0 &&
               listing.find("\"PID\"") != std::string::npos;
    }

private:
    void writeJob() const {
        PlistValue::Dictionary job{
            {"Label", PlistValue::string("com.tarvo.TarvoLibraryServer")},
            {"ProgramArguments", PlistValue::array({PlistValue::string(executable().string())})},
            {"RunAtLoad", PlistValue::boolean(true)}};
        std::filesystem::create_directories(jobFile().parent_path());
        EXPECT_TRUE(PropertyList::writeFile(jobFile(), PlistValue::dictionary(job)));
    }

    const TempRoot& root_;
};

// Three rounds in turn: an update while the server is installed but not loaded, one while it runs,
// and one whose new bundle lacks the server executable. The preferences file with
// LibraryServerVersion appears only after a real upgrade.
TEST_F(InstallerFlowTest, UpdateUpgradesTheLibraryServerOnlyWhenItRuns) {
    if (!haveToolRights()) {
        GTEST_SKIP() << "the tool needs root rights here";
    }
    LibraryServerFixture server(*root_);
    auto versionFile = home() / "Library/Preferences/com.tarvo.panelApp2.plist";
    // Each round rebuilds the old bundle, since the previous round replaced it. Each source sits
    // under its own marker folder so the rounds stay apart. With withServer false the new bundle
    // has no server executable.
    auto update = [&](const std::string& marker, bool withServer = true) {
        auto old = applications() / "Tarvo.app";
        std::filesystem::remove_all(old);
        makeBundle(old, "Tarvo", "old");
        auto fresh = makeBundle(scratch_->path() / marker / "Tarvo.app", "Tarvo", marker);
        if (withServer) {
            writeScript(fresh / "Contents/MacOS/TarvoLibraryServer", marker + " server");
        }
        return runInstaller({"-TMInstallToolSrcPath", fresh.string(), "-TMInstallToolTrashPath",
                             old.string(), "-TMInstallToolIsUpdate", "YES"},
                            "");
    };

    // Installed but not running: left alone.
    auto idle = update("first");
    EXPECT_TRUE(idle.alerts.empty());
    EXPECT_NE(testing::readFile(server.executable()).find("old server"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(versionFile));

    // The job is loaded afresh before each round that needs a running server.
    server.start();
    ASSERT_TRUE(server.running());
    auto upgraded = update("second");
    EXPECT_TRUE(upgraded.alerts.empty());
    EXPECT_FALSE(log_->contains("Installer error: library server upgrade failed"));
    EXPECT_NE(testing::readFile(server.executable()).find("second server"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(server.jobFile())) << "the upgraded job is written again";
    auto version = UserDefaults("com.tarvo.panelApp2").integer("LibraryServerVersion");
    EXPECT_EQ(version, std::optional<std::int64_t>(2));

    // A bundle without the server: the upgrade fails, is shown, and the
    // update still ends with the relaunch.
    server.start();
    ASSERT_TRUE(server.running());
    auto failed = update("third", false);
    EXPECT_TRUE(log_->contains("Installer error: library server upgrade failed"));
    ASSERT_EQ(failed.alerts.size(), 1u);
    // Here the message key is the alert text and the subtitle key its informative text, the
    // reverse of expectUnexpectedErrorAlert.
    EXPECT_EQ(failed.alerts[0].text, localized("<InstallerUnexpectedErrorMessage>"));
    EXPECT_EQ(failed.alerts[0].informativeText, localized("<InstallerUnexpectedErrorSubtitle>"));
    EXPECT_EQ(markerOf(applications() / "Tarvo.app"), "third");
    // One relaunch per update round gives three launches after the third round, even though its
    // server upgrade failed.
    EXPECT_EQ(launchesOf(applications() / "Tarvo.app/Contents/MacOS/Tarvo", 3).size(), 3u);
}

// Install path with a new name: the bundle lands as "Tarvo 2.app", the old one is gone, and it is
// launched once.
TEST_F(InstallerFlowTest, InstallOfADifferentlyNamedBundleMovesIt) {
    if (!haveToolRights()) {
        GTEST_SKIP() << "the tool needs root rights here";
    }
    auto old = makeBundle(applications() / "Tarvo.app", "Tarvo", "old");
    auto fresh = makeBundle(scratch_->path() / "Tarvo 2.app", "Tarvo 2", "new");

    auto run = runInstaller(
        {"-TMInstallToolSrcPath", fresh.string(), "-TMInstallToolTrashPath", old.string()}, "");
    EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text.toStdString();
    EXPECT_EQ(run.titleText, localized("<InstallerInstallTarvoSubtitle>"));
    EXPECT_EQ(run.windowHeight, 206);
    auto installed = applications() / "Tarvo 2.app";
    EXPECT_EQ(markerOf(installed), "new");
    EXPECT_FALSE(std::filesystem::exists(old));
    auto launches = launchesOf(installed / "Contents" / "MacOS" / "Tarvo 2");
    ASSERT_EQ(launches.size(), 1u);
    // A launch line ending in " args=" has nothing after the marker, so it was launched without
    // arguments.
    EXPECT_EQ(launches[0].substr(launches[0].size() - 6), " args=") << "no arguments on install";
}

TEST_F(InstallerFlowTest, ACopyThatDoesNotQuitStopsTheUpdate) {
    if (!haveToolRights()) {
        GTEST_SKIP() << "the tool needs root rights here";
    }
    auto old = makeBundle(applications() / "Tarvo.app", "Tarvo", "old");
    auto fresh = makeBundle(scratch_->path() / "Tarvo.app", "Tarvo", "new");
    // --ignore-quit keeps this copy running after it is asked to quit, so the update must stop
    // with the running-copy alert and replace nothing.
    auto& stubborn = startApplication(old, {QStringLiteral("--ignore-quit")});

    auto run = runInstaller({"-TMInstallToolSrcPath", fresh.string(), "-TMInstallToolTrashPath",
                             old.string(), "-TMInstallToolIsUpdate", "YES"},
                            "");
    ASSERT_EQ(run.alerts.size(), 1u);
    // This subtitle takes the application name as its one argument.
    EXPECT_EQ(run.alerts[0].text,
              QString::fromStdString(support::TRLocalizer::sharedLocalizer().localizedStringForKey(
                  "<InstallerTarvoRunningSubtitle_1>", std::string("Tarvo"))));
    EXPECT_EQ(run.alerts[0].informativeText, localized("<InstallerTarvoRunningMessage>"));
    expectTranslated(run);
    EXPECT_EQ(stubborn.state(), QProcess::Running);
    EXPECT_EQ(markerOf(old), "old") << "nothing is replaced while it runs";
}

// Uninstall: the running copy quits, the bundle leaves the Applications folder and reappears with
// its marker under the home folder's .local/share/Trash/files, and the final button reads Done.
TEST_F(InstallerFlowTest, UninstallPutsTheBundleInTheUsersTrash) {
    if (!haveToolRights()) {
        GTEST_SKIP() << "the tool needs root rights here";
    }
    auto old = makeBundle(applications() / "Tarvo.app", "Tarvo", "old");
    auto& running = startApplication(old);

    auto run = runInstaller({"-TMInstallToolTrashPath", old.string()}, "");
    EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text.toStdString();
    EXPECT_TRUE(run.quit);
    EXPECT_EQ(run.titleText, localized("<InstallerUninstallTarvoSubtitle>"));
    EXPECT_EQ(run.nextButton, localized("<Done>"));
    expectTranslated(run);
    EXPECT_EQ(running.state(), QProcess::NotRunning);
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_EQ(markerOf(home() / ".local/share/Trash/files/Tarvo.app"), "old");
}

} // namespace tarvo::test
