/*
 * Tests for TMUtils's sharing checks and for FileStream, each run against a temporary root or
 * home. The disable, enabled-services and plist checks answer -1, 0 or 1, with 0 when the file is
 * missing or a value has the wrong type. The firewall tests read the firewall plist under the root
 * for one fixed bundle id, and the NTLM tests read a separate preferences plist. The Windows
 * sharing test feeds canned command outcomes through a RecordingCommandRunner and passes explicit
 * clock times, so the state recorded by _recordWindowsSharingState carries from one step to the
 * next.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/RecordingCommandRunner.h"
#include "tool/FileStream.h"
#include "tool/TMUtils.h"

namespace tarvo::tool {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const tarvo::testing::TempHome home; // for the facade's log files

PlistValue number(std::int64_t value) {
    return PlistValue::integer(value);
}

// Parent folders are created first because the path does not exist yet under a fresh root; a
// failed write fails the test.
void writePlist(const fs::path& path, PlistValue::Dictionary values) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(PropertyList::writeFile(path, PlistValue::dictionary(std::move(values))));
}

TEST(TMUtils, DisableLinesInTextFiles) {
    test::TempRoot root;
    // Each text is written in turn to the same path, where -1 means disabled, 1 means enabled and
    // 0 means undecided. A missing file is also 0.
    const std::pair<const char*, int> cases[] = {
        {"# config\n\tDISABLE = YES\n", -1},          {"disable = no\n", 1},
        {"Disabled: maybe\nother disable = no\n", 0}, {"nothing here\n", 0},
        {"service disable\t= Yes; no\n", -1},
    };
    for (const auto& [text, expected] : cases) {
        root.write("/etc/xinetd.d/smbd", text);
        EXPECT_EQ(TMUtils::_checkDisableInPath(root.resolve("/etc/xinetd.d/smbd")), expected)
            << text;
    }
    EXPECT_EQ(TMUtils::_checkDisableInPath(root.resolve("/missing")), 0);
}

TEST(TMUtils, DisabledAndEnabledServicesInPropertyLists) {
    test::TempRoot root;
    const fs::path file = root.resolve("/service.plist");
    // A missing Disabled key, or the number 0, means enabled (1). The number 1 or true means
    // disabled (-1). Any other number, or a string, is undecided (0).
    const std::pair<PlistValue::Dictionary, int> disabled[] = {
        {{}, 1},
        {{{"Disabled", number(0)}}, 1},
        {{{"Disabled", number(1)}}, -1},
        {{{"Disabled", PlistValue::boolean(true)}}, -1},
        {{{"Disabled", number(2)}}, 0},
        {{{"Disabled", PlistValue::string("yes")}}, 0},
    };
    for (const auto& [values, expected] : disabled) {
        writePlist(file, values);
        EXPECT_EQ(TMUtils::_checkDisableInPlist(file), expected);
    }
    // Disk sharing counts as enabled (1) only when EnabledServices is an array that contains
    // "disk". A missing key or an array without it gives -1, and a value that is not an array
    // gives 0.
    const std::pair<PlistValue::Dictionary, int> services[] = {
        {{}, -1},
        {{{"EnabledServices", PlistValue::array({})}}, -1},
        {{{"EnabledServices",
           PlistValue::array({PlistValue::string("afp"), PlistValue::string("disk")})}},
         1},
        {{{"EnabledServices", PlistValue::array({PlistValue::string("afp")})}}, -1},
        {{{"EnabledServices", PlistValue::string("disk")}}, 0},
    };
    for (const auto& [values, expected] : services) {
        writePlist(file, values);
        EXPECT_EQ(TMUtils::_checkDiskSharingEnabledInPlist(file), expected);
    }
    EXPECT_EQ(TMUtils::_checkDisableInPlist(root.resolve("/missing.plist")), 0);
    EXPECT_EQ(TMUtils::_checkDiskSharingEnabledInPlist(root.resolve("/missing.plist")), 0);
}

// Each case pairs a firewall plist with the three answers expected for the fixed bundle id:
// whether the firewall is off, whether it should work, and the state of the app's entry, which is
// empty when no entry decides.
struct FirewallCase {
    const char* name;
    std::optional<PlistValue::Dictionary> file;
    bool off;
    bool shouldWork;
    std::optional<std::int64_t> ports;
};

TEST(TMUtils, FirewallAnswers) {
    const char* id = "com.tarvo.panelApp2";
    auto app = [](const char* bundle, PlistValue state) {
        return PlistValue::dictionary({{"bundleid", PlistValue::string(bundle)}, {"state", state}});
    };
    // A globalstate of 0 turns the firewall off and lets the app work; 2, a missing state or a
    // non-number state blocks it. At 1, the last entry for the bundle id decides through its
    // state, 0 for open and 1 for blocked. With no entry, only allowsignedenabled set to 1 lets it
    // work.
    const FirewallCase cases[] = {
        {"no file", std::nullopt, false, false, std::nullopt},
        {"off", PlistValue::Dictionary{{"globalstate", number(0)}}, true, true, std::nullopt},
        {"block all", PlistValue::Dictionary{{"globalstate", number(2)}}, false, false,
         std::nullopt},
        {"no state", PlistValue::Dictionary{}, false, false, std::nullopt},
        {"state not a number", PlistValue::Dictionary{{"globalstate", PlistValue::string("0")}},
         false, false, std::nullopt},
        {"entry open",
         PlistValue::Dictionary{{"globalstate", number(1)},
                                {"applications", PlistValue::array({app(id, number(0))})}},
         false, true, 0},
        {"entry blocked",
         PlistValue::Dictionary{{"globalstate", number(1)},
                                {"applications", PlistValue::array({app(id, number(1))})}},
         false, false, 1},
        {"last entry wins",
         PlistValue::Dictionary{
             {"globalstate", number(1)},
             {"applications",
              PlistValue::array({app(id, number(1)), app("x", number(1)), app(id, number(0))})}},
         false, true, 0},
        {"no entry, signed allowed",
         PlistValue::Dictionary{{"globalstate", number(1)}, {"allowsignedenabled", number(1)}},
         false, true, std::nullopt},
        {"no entry, signed not allowed",
         PlistValue::Dictionary{{"globalstate", number(1)}, {"allowsignedenabled", number(0)}},
         false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh root so no file carries over between cases. The "no file" case
        // writes nothing.
        test::TempRoot root;
        if (c.file) {
            writePlist(root.resolve("/Library/Preferences/com.apple.alf.plist"), *c.file);
        }
        EXPECT_EQ(TMUtils::firewallIsOff(), c.off) << c.name;
        EXPECT_EQ(TMUtils::firewallShouldWorkWithAudiants(std::string(id)), c.shouldWork) << c.name;
        EXPECT_EQ(TMUtils::firewallPortsOpenInTarvoEntry(std::string(id)), c.ports) << c.name;
    }
}

TEST(TMUtils, NtlmChecksReadTheirOwnKeys) {
    // Each tuple holds the NTLM plist, whether NTLMv1 counts as forced on, and whether
    // NTLMv1SetByTarvo marks it as set here. Booleans and the integers 1 and 0 are both accepted,
    // a string is not.
    const std::tuple<std::optional<PlistValue::Dictionary>, bool, bool> cases[] = {
        {std::nullopt, false, false},
        {PlistValue::Dictionary{{"NTLMv1", PlistValue::boolean(true)}}, true, false},
        {PlistValue::Dictionary{{"NTLMv1", PlistValue::boolean(false)},
                                {"NTLMv1SetByTarvo", PlistValue::boolean(true)}},
         false, true},
        {PlistValue::Dictionary{{"NTLMv1", number(1)}, {"NTLMv1SetByTarvo", number(0)}}, true,
         false},
        {PlistValue::Dictionary{{"NTLMv1", PlistValue::string("YES")}}, false, false},
    };
    for (const auto& [file, forcedOn, ours] : cases) {
        test::TempRoot root;
        if (file) {
            writePlist(root.resolve("/Library/Preferences/com.apple.GSS.NTLM.plist"), *file);
        }
        EXPECT_EQ(TMUtils::isNtlmV1ForcedOn(), forcedOn);
        EXPECT_EQ(TMUtils::didTarvoSetNtlmV1(), ours);
    }
}

TEST(TMUtils, WindowsSharingCountsAsTurnedOnOnlyAfterBeingSeenOff) {
    const CommandOutcome on{0, "com.apple.smbd = {\n\tstate = running\n}\n"};
    const CommandOutcome off{113, "Could not find service\n"};
    RecordingCommandRunner runner;
    const auto start = TMUtils::Clock::now();

    // Before any off state is recorded, neither a running service nor a missing one counts as
    // turned on.
    runner.answers = {on};
    EXPECT_FALSE(TMUtils::windowsSharingWasApparentlyTurnedOnWithinTimeInterval(60, runner, start));
    runner.answers = {off};
    EXPECT_FALSE(TMUtils::windowsSharingWasApparentlyTurnedOnWithinTimeInterval(60, runner, start));

    // Once the state is recorded as off at start, seeing the service on 10 s later falls within
    // the 60 s interval and counts. Seeing it 120 s later falls outside and does not.
    TMUtils::_recordWindowsSharingState(false, start);
    runner.answers = {on};
    EXPECT_TRUE(
        TMUtils::windowsSharingWasApparentlyTurnedOnWithinTimeInterval(60, runner, start + 10s));
    runner.answers = {on};
    EXPECT_FALSE(
        TMUtils::windowsSharingWasApparentlyTurnedOnWithinTimeInterval(60, runner, start + 120s));
    // Seeing it on leaves the moment it was last seen off alone.
    TMUtils::_recordWindowsSharingState(true, start + 200s);
    runner.answers = {on};
    // At 250 s the last moment seen off is still start, 250 s back, which is inside the 300 s
    // interval.
    EXPECT_TRUE(
        TMUtils::windowsSharingWasApparentlyTurnedOnWithinTimeInterval(300, runner, start + 250s));
}

TEST(TMUtils, FoldersWithExtensionsAndTheMusicFolder) {
    test::TempRoot root;
    // Only the .flac file two folders down matches; the jpg's extension is never asked for. A
    // folder that does not exist gives false.
    root.write("/music/a/b/song.flac", "x");
    root.write("/music/cover.jpg", "x");
    EXPECT_TRUE(TMUtils::_folderContainsObjectWithExtensionIn(root.resolve("/music").string(),
                                                              {"mp3", "flac"}));
    EXPECT_FALSE(TMUtils::_folderContainsObjectWithExtensionIn(root.resolve("/music").string(),
                                                               {"mp3", "m4a"}));
    EXPECT_FALSE(
        TMUtils::_folderContainsObjectWithExtensionIn(root.resolve("/none").string(), {"mp3"}));

    // HOME is pointed at the root and XDG_CONFIG_HOME is unset, so homeMusicFolder reads the
    // root's .config/user-dirs.dirs. Without that file it falls back to Music; with it, $HOME in
    // XDG_MUSIC_DIR is replaced by the home path.
    const std::string previous = std::getenv("HOME");
    setenv("HOME", root.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TMUtils::homeMusicFolder(), root.path() / "Music");
    root.write("/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    EXPECT_EQ(TMUtils::homeMusicFolder(), fs::path(root.path().string() + "/Musik"));
    setenv("HOME", previous.c_str(), 1);
}

TEST(FileStream, ReadsUntilTheEndAndClosesOnlyWhenAsked) {
    char text[] = "launchctl output";
    // Passing sizeof text - 1 leaves out the terminating NUL, so the stream yields exactly the 16
    // visible characters.
    std::FILE* file = fmemopen(text, sizeof text - 1, "r");
    {
        auto stream = FileStream::fileStreamWithFilePtr(file, false);
        std::uint8_t buffer[5];
        std::string read;
        // The loop reads 5 bytes at a time and appends only the count each read returns, so 16
        // characters arrive as 5, 5, 5 and then 1.
        while (stream->hasBytesAvailable()) {
            std::size_t count = stream->read(buffer, sizeof buffer);
            read.append(reinterpret_cast<char*>(buffer), count);
        }
        EXPECT_EQ(read, "launchctl output");
        std::uint8_t* lent = nullptr;
        std::size_t length = 0;
        // For this stream, getBuffer refuses to lend an internal buffer.
        EXPECT_FALSE(stream->getBuffer(&lent, &length));
    }
    EXPECT_EQ(std::fclose(file), 0); // still open: the stream did not own it
    // A stream over a null file has nothing to read.
    EXPECT_FALSE(FileStream(nullptr, true).hasBytesAvailable());
}

} // namespace
} // namespace tarvo::tool
