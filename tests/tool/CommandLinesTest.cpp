/*
 * Checks the exact argument vectors the tool's handlers run for setting file permissions, updating
 * power management and switching NTLMv1, and how a failed line decides the answer. Each request
 * goes through CommandTable::dispatch. WatchingRunner runs the real programs from the build's bin
 * folder and records the chosen ones. RecordingCommandRunner is given status answers, and the
 * lines it records are compared.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "support/TRLogReceiver.h"
#include "support/TRLogger.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/RecordingCommandRunner.h"
#include "tool/CommandTable.h"
#include "tool/ProcessCommandRunner.h"
#include "tool/ToolContext.h"
#include "tool/WatchdogTimer.h"

namespace tarvo::tool {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::vector<std::string>>;

const tarvo::testing::TempHome home; // for the facade's log files

// The access entry the tree itself gets, used both when adding and when removing.
constexpr const char* kTreeEntry =
    "user:TarvoDMS allow list,search,read,file_inherit,directory_inherit";

// Runs the real commands (the stand-ins of the build) and records the lines
// of the programs named in `watched`; a watched line listed in `failing`
// answers status 1 without running.
class WatchingRunner : public CommandRunner {
public:
    WatchingRunner(std::vector<std::string> watched, Lines failing = {})
        : real_({fs::path(TARVO_BINARY_DIR) / "bin"}), watched_(std::move(watched)),
          failing_(std::move(failing)) {}

    Result<CommandOutcome> run(const std::vector<std::string>& argv,
                               std::string_view input) override {
        // argv.front() needs a non-empty argv. The program name alone selects a watched line, but
        // a failing line must match the whole vector, arguments included; such a line is still
        // recorded and never reaches the real runner.
        if (std::find(watched_.begin(), watched_.end(), argv.front()) != watched_.end()) {
            lines.push_back(argv);
            if (std::find(failing_.begin(), failing_.end(), argv) != failing_.end()) {
                return CommandOutcome{1, {}};
            }
        }
        return real_.run(argv, input);
    }

    Lines lines;

private:
    ProcessCommandRunner real_;
    std::vector<std::string> watched_;
    Lines failing_;
};

class CapturedLog : public support::TRLogReceiver {
public:
    void log(const void*, int, std::string_view message) override {
        // log and contains lock the same mutex, so a message arriving on another thread cannot
        // race a lookup; contains matches whole messages exactly, not substrings.
        std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
    }
    bool contains(const std::string& text) const {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), text) != lines_.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Each call gets a fresh WatchdogTimer, so a watchdog cancelled by one dispatch cannot affect the
// next.
bool dispatch(PlistValue::Dictionary instructions, CommandRunner& runner) {
    WatchdogTimer watchdog;
    ToolContext context(std::move(instructions), watchdog, runner);
    return CommandTable::dispatch(context);
}

class SetFilePermissionsLines : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_.resolve("/Users/Shared"));
        fs::create_directories(tree_);
        // The folder name holds $, quotes and a trailing space, and the file name holds ' and $(
        // ), so the expected lines show that paths go through as single arguments with no shell
        // quoting.
        std::ofstream(tree_ / "a'b$(x).mp3") << "a";
    }
    PlistValue::Dictionary request(std::optional<bool> add, bool enclosure) const {
        PlistValue::Dictionary instructions{{"command", PlistValue::string("set file permissions")},
                                            {"file path", PlistValue::string(tree_.string())}};
        // An empty add omits the key, which the handler treats as adding; enclosure is sent as the
        // integer 1 or 0.
        if (add) {
            instructions["do add permissions"] = PlistValue::boolean(*add);
        }
        instructions["do include enclosure"] = PlistValue::integer(enclosure ? 1 : 0);
        return instructions;
    }
    std::string tree() const { return tree_.string(); }
    std::string parent() const { return tree_.parent_path().string(); }

private:
    test::TempRoot root_;
    // Declared after root_, so root_'s folder exists when this path is built from it.
    fs::path tree_ = root_.path() / "Music" / "Ke$ha \"Live\" ";
};

TEST_F(SetFilePermissionsLines, AddRunsTheLinesInOrderWithPathsAsArguments) {
    WatchingRunner runner({"chflags", "chmod"});
    EXPECT_TRUE(dispatch(request(std::nullopt, true), runner));
    // With enclosure set, the parent gets a search-only entry after the flag is cleared
    // recursively and before the recursive tree entry.
    EXPECT_EQ(runner.lines, (Lines{{"chflags", "-R", "nouchg", tree()},
                                   {"chmod", "+a", "user:TarvoDMS allow search", parent()},
                                   {"chmod", "-R", "+a", kTreeEntry, tree()}}));
}

TEST_F(SetFilePermissionsLines, AFailedAddFallsBackToThePositionalForm) {
    WatchingRunner runner({"chflags", "chmod"}, {{"chmod", "-R", "+a", kTreeEntry, tree()}});
    EXPECT_TRUE(dispatch(request(true, false), runner));
    // With enclosure off, no parent line appears; the failed +a is followed by the positional +a#
    // 0 form, and that form's success makes the answer yes.
    EXPECT_EQ(runner.lines, (Lines{{"chflags", "-R", "nouchg", tree()},
                                   {"chmod", "-R", "+a", kTreeEntry, tree()},
                                   {"chmod", "-R", "+a#", "0", kTreeEntry, tree()}}));
}

TEST_F(SetFilePermissionsLines, AFailedRemovalAnswersNoWithoutTheFallback) {
    WatchingRunner runner({"chflags", "chmod"}, {{"chmod", "-R", "-a", kTreeEntry, tree()}});
    EXPECT_FALSE(dispatch(request(false, false), runner));
    EXPECT_EQ(runner.lines, (Lines{{"chflags", "-R", "nouchg", tree()},
                                   {"chmod", "-R", "-a", kTreeEntry, tree()}}));
}

TEST(UpdatePowerManagementLines, SplitsTheOptionsAndLogsAFailedStatus) {
    auto log = std::make_shared<CapturedLog>();
    support::TRLogger::sharedLogger().setAdditionalLogger(log);
    RecordingCommandRunner runner;
    runner.answers.push_back({1, "pmset: bad value"});
    EXPECT_FALSE(dispatch({{"command", PlistValue::string("update power management")},
                           {"pmset options", PlistValue::string(" -a sleep 0;  touch x ")}},
                          runner));
    // Splitting on whitespace drops the leading, trailing and doubled spaces, while "0;" stays one
    // argument because no shell reads it; the logged command joins the parts with single spaces.
    EXPECT_EQ(runner.lines, (Lines{{"pmset", "-a", "sleep", "0;", "touch", "x"}}));
    EXPECT_TRUE(log->contains("power management command is 'pmset -a sleep 0; touch x'"));
    EXPECT_TRUE(log->contains("pmset status = 1"));

    EXPECT_TRUE(dispatch({{"command", PlistValue::string("update power management")},
                          {"pmset options", PlistValue::string("-c womp 1")}},
                         runner));
    // Without pmset options the handler answers no and runs nothing, so only the two earlier lines
    // are recorded.
    EXPECT_FALSE(dispatch({{"command", PlistValue::string("update power management")}}, runner));
    EXPECT_EQ(runner.lines.size(), 2u);
    // Clearing the extra logger keeps the shared logger from holding this test's CapturedLog
    // afterwards.
    support::TRLogger::sharedLogger().setAdditionalLogger({});
}

TEST(SetNtlmV1Lines, OnStopsAfterAFailedMarkerAndOffAfterAFailedDeletion) {
    test::TempRoot root;
    const std::string domain = "/Library/Preferences/com.apple.GSS.NTLM";
    RecordingCommandRunner runner;
    runner.answers = {{1, ""}, {1, ""}};
    // The rename's status 1 does not stop the command; the failed write of the marker makes it
    // answer no.
    EXPECT_FALSE(dispatch({{"command", PlistValue::string("set NTLMv1 on")}}, runner));
    EXPECT_EQ(runner.lines,
              (Lines{{"defaults", "rename", domain, "NTLMv1", "NTLMv1.old"},
                     {"defaults", "write", domain, "NTLMv1SetByTarvo", "-bool", "true"}}));

    // With the marker in this plist, off deletes NTLMv1 and then the marker, and the marker
    // deletion's status 1 makes it answer no.
    root.write(domain + ".plist", "<plist><dict><key>NTLMv1SetByTarvo</key><true/></dict></plist>");
    runner.lines.clear();
    runner.answers = {{0, ""}, {1, ""}};
    EXPECT_FALSE(dispatch({{"command", PlistValue::string("set NTLMv1 off")}}, runner));
    EXPECT_EQ(runner.lines, (Lines{{"defaults", "delete", domain, "NTLMv1"},
                                   {"defaults", "delete", domain, "NTLMv1SetByTarvo"}}));

    runner.lines.clear();
    runner.answers = {{0, ""}, {0, ""}, {1, ""}};
    // With both deletions succeeding the answer is yes, even though the final rename of NTLMv1.old
    // back to NTLMv1 answers 1.
    EXPECT_TRUE(dispatch({{"command", PlistValue::string("set NTLMv1 off")}}, runner));
    EXPECT_EQ(runner.lines.back(),
              (std::vector<std::string>{"defaults", "rename", domain, "NTLMv1.old", "NTLMv1"}));
}

} // namespace
} // namespace tarvo::tool
