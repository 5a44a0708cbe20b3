/*
 * Tests the installer's parts without a display. They cover frame-string parsing, how the library
 * server's job state is read, opening and quitting controller bundles made by tarvo-controller,
 * and whether every key the installer's delegate shows has an English text. The bundle tests start
 * real processes from those bundles and wait on the launch log they write before acting on them.
 */
#include <QProcess>
#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <set>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "installer/ApplicationBundle.h"
#include "installer/FrameString.h"
#include "installer/LibraryServerState.h"
#include "installer/RunningApplications.h"
#include "support/TRLocalizer.h"
#include "tests/support/TestProcess.h"

namespace tarvo::installer {
namespace {

using testing::TempDir;

TEST(FrameStringTest, ReadsTheRectangleFormOrGivesTheEmptyFrame) {
    struct Case {
        const char* text;
        Frame frame;
    };
    // Whitespace between tokens and exponents are accepted, so "1e2" reads as 100. A missing
    // number, trailing text, a letter or a missing closing brace each give the default Frame.
    const Case cases[] = {
        {"{{10, 20}, {300, 400}}", {10, 20, 300, 400}},
        {"{{-5.5,0},{1e2, 7}}", {-5.5, 0, 100, 7}},
        {"  { { 1 , 2 } , { 3 , 4 } }  ", {1, 2, 3, 4}},
        {"", {}},
        {"{{1, 2}, {3}}", {}},
        {"{{1, 2}, {3, 4}} extra", {}},
        {"{{a, 2}, {3, 4}}", {}},
        {"{{1, 2}, {3, 4}", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frameFromString(c.text), c.frame) << c.text;
    }
    // A frame with a width of zero counts as empty.
    EXPECT_TRUE(frameFromString("{{1, 2}, {0, 4}}").isEmpty());
    EXPECT_FALSE(frameFromString("{{1, 2}, {3, 4}}").isEmpty());
}

TEST(LibraryServerStateTest, ARunningJobIsOneWithAPid) {
    // The job description counts as running only when it has a "PID" entry; one with just a
    // "LastExitStatus", or an empty text, does not.
    EXPECT_TRUE(LibraryServerState::describesRunningJob(
        "{\n\t\"Label\" = \"com.tarvo.TarvoLibraryServer\";\n\t\"PID\" = 812;\n};\n"));
    EXPECT_FALSE(LibraryServerState::describesRunningJob(
        "{\n\t\"Label\" = \"com.tarvo.TarvoLibraryServer\";\n\t\"LastExitStatus\" = 0;\n};\n"));
    EXPECT_FALSE(LibraryServerState::describesRunningJob(""));
}

TEST(LibraryServerStateTest, MissingFilesMeanNotInstalled) {
    TempDir root;
    // Points the root at an empty folder so that none of the server's files exist; it is unset
    // again so later tests see the normal root.
    setenv("TARVO_ROOT", root.path().c_str(), 1);
    EXPECT_FALSE(LibraryServerState::libraryServerInstalled());
    unsetenv("TARVO_ROOT");
}

class ControllerBundleTest : public ::testing::Test {
protected:
    // Builds Name.app inside dir_ through tarvo-controller make-bundle, with the given identifier.
    std::filesystem::path make(const std::string& name, const std::string& identifier) {
        auto path = dir_.path() / (name + ".app");
        auto status = QProcess::execute(
            QString::fromStdString(testing::builtProgram("tarvo-controller").string()),
            {QStringLiteral("make-bundle"), QString::fromStdString(path.string()),
             QString::fromStdString(identifier), QString::fromStdString(name)});
        EXPECT_EQ(status, 0);
        return path;
    }
    // Unique, so that tests running side by side never quit each other's.
    std::string identifier(const std::string& name) const {
        // For a dir_ named abc123, identifier("Tarvo") is "com.tarvo.test.Tarvo-abc123".
        return "com.tarvo.test." + name + "-" + dir_.path().filename().string();
    }
    TempDir dir_;
};

TEST_F(ControllerBundleTest, OpensWhatTheStandInMakes) {
    auto path = make("Tarvo", identifier("Tarvo"));
    auto bundle = ApplicationBundle::open(path);
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->identifier(), identifier("Tarvo"));
    EXPECT_EQ(bundle->name(), "Tarvo");
    EXPECT_EQ(bundle->executablePath(), path / "Contents" / "MacOS" / "Tarvo");
    // Both a missing bundle and an empty path give no bundle.
    EXPECT_FALSE(ApplicationBundle::open(dir_.path() / "Missing.app").has_value());
    EXPECT_FALSE(ApplicationBundle::open("").has_value());
}

TEST_F(ControllerBundleTest, FindsAndQuitsTheRunningCopiesByIdentifier) {
    auto mine = make("Tarvo", identifier("Tarvo"));
    auto other = make("Other", identifier("Other"));
    testing::ProcessOptions options;
    // Output goes to files in dir_, and every process appends to the same launch log.
    options.socketStdio = false;
    options.stdoutPath = dir_.path() / "out";
    options.stderrPath = dir_.path() / "err";
    options.environment = {"TARVO_CONTROLLER_LAUNCH_LOG=" + (dir_.path() / "launches").string()};
    // Two copies share this test's Tarvo identifier, and a third runs a bundle with another
    // identifier.
    auto first = testing::TestProcess::start({(mine / "Contents/MacOS/Tarvo").string()}, options);
    auto second = testing::TestProcess::start({(mine / "Contents/MacOS/Tarvo").string()}, options);
    auto unrelated =
        testing::TestProcess::start({(other / "Contents/MacOS/Other").string()}, options);
    ASSERT_TRUE(first && second && unrelated);

    // Each notes its start before it waits for the signal to quit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto started = [&] {
        auto text = testing::readFile(dir_.path() / "launches");
        // Each started process adds one line, so three newlines mean all three have started.
        return std::count(text.begin(), text.end(), '\n');
    };
    while (started() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(started(), 3);

    auto running = RunningApplications::withBundleIdentifier(identifier("Tarvo"));
    // Only the two Tarvo copies match; the Other process is left out.
    EXPECT_EQ(running.size(), 2u);
    RunningApplications::terminate(running);
    auto firstStatus = first->wait();
    auto secondStatus = second->wait();
    ASSERT_TRUE(firstStatus && secondStatus);
    // Terminating makes the copy exit normally with status 0 rather than being killed by the
    // signal.
    EXPECT_TRUE(WIFEXITED(*firstStatus) && WEXITSTATUS(*firstStatus) == 0);
    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier("Tarvo")).empty());
    EXPECT_EQ(RunningApplications::withBundleIdentifier(identifier("Other")).size(), 1u);
    // An empty identifier matches no process.
    EXPECT_TRUE(RunningApplications::withBundleIdentifier("").empty());
    // Stops the Other process as well, so the test leaves nothing running.
    RunningApplications::terminate(RunningApplications::withBundleIdentifier(identifier("Other")));
    EXPECT_TRUE(unrelated->wait().has_value());
}

// Every key the installer shows has an English text, so that no key and no
// "ZXZ" stand-in reaches the screen.
TEST(InstallerStringsTest, EveryKeyTheInstallerShowsIsTranslated) {
    auto source = testing::readFile(std::filesystem::path(TARVO_SOURCE_DIR) / "installer" /
                                    "TMInstallerAppDelegate.cpp");
    // Captures each quoted "<Key>" token in the delegate's source; the set drops keys used more
    // than once.
    static const QRegularExpression keyPattern(QStringLiteral("\"(<[A-Za-z0-9_]+>)\""));
    std::set<std::string> keys;
    for (auto match : keyPattern.globalMatch(QString::fromStdString(source))) {
        keys.insert(match.captured(1).toStdString());
    }
    // A floor that fails the test if the pattern stops finding the keys in the source.
    EXPECT_GE(keys.size(), 18u);
    auto localizer = support::TRLocalizer::create(
        std::filesystem::path(TARVO_SOURCE_DIR) / "support" / "Resources", {"en"});
    for (const auto& key : keys) {
        auto text = localizer->localizedStringForKey(key, std::string("x"));
        EXPECT_EQ(text.find("ZXZ"), std::string::npos) << key;
        EXPECT_NE(text.front(), '<') << key;
    }
}

} // namespace
} // namespace tarvo::installer
