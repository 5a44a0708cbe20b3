/*
 * Checks the command table against the shared command list and the cases where dispatch answers
 * no. It also checks that set file permissions cancels the watchdog, how ToolContext reads typed
 * values, and how WatchdogTimer takes its limit from the environment. ProcessCommandRunner is
 * checked for how it runs and finds programs.
 */
#include "tool/CommandTable.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/ToolCommands.h"
#include "tests/support/TestProcess.h"
#include "tests/tool/RecordingCommandRunner.h"
#include "tool/ProcessCommandRunner.h"
#include "tool/ToolContext.h"
#include "tool/WatchdogTimer.h"

namespace tarvo::tool {
namespace {

const tarvo::testing::TempHome home; // for the facade's log files

ToolContext contextWith(PlistValue::Dictionary instructions, WatchdogTimer& watchdog,
                        CommandRunner& runner) {
    return ToolContext(std::move(instructions), watchdog, runner);
}

TEST(CommandTable, EveryCommandNameHasAHandlerAndOnlyExactNamesDispatch) {
    ASSERT_EQ(CommandTable::handlers().size(), support::toolCommands().size());
    for (const auto& command : support::toolCommands()) {
        EXPECT_TRUE(CommandTable::find(command.name)) << command.name;
    }
    // find matches names exactly: a different case, a trailing space or an empty name finds
    // nothing.
    for (const char* name : {"Set logging level", "set logging level ", "", "SET NTLMV1 ON"}) {
        EXPECT_FALSE(CommandTable::find(name)) << name;
    }
}

TEST(CommandTable, MissingUnknownAndLoggingLevelCommandsAnswerNo) {
    WatchdogTimer watchdog;
    RecordingCommandRunner runner;
    auto s = [](const char* text) { return PlistValue::string(text); };
    // An empty dictionary, an unknown name, a non-string command, and set logging level with
    // either an integer or a string level all answer no, and none of them runs a line.
    const PlistValue::Dictionary cases[] = {
        {},
        {{"command", s("no such command")}},
        {{"command", PlistValue::integer(5)}},
        {{"command", s("set logging level")}, {"new logging level", PlistValue::integer(3)}},
        {{"command", s("set logging level")}, {"new logging level", s("0")}},
    };
    for (const auto& instructions : cases) {
        auto context = contextWith(instructions, watchdog, runner);
        EXPECT_FALSE(CommandTable::dispatch(context));
    }
    EXPECT_TRUE(runner.lines.empty());
}

TEST(CommandTable, SetFilePermissionsStopsTheWatchdogFirst) {
    WatchdogTimer watchdog;
    RecordingCommandRunner runner;
    auto context =
        contextWith({{"command", PlistValue::string("set file permissions")}}, watchdog, runner);
    ASSERT_FALSE(watchdog.isCancelled());
    CommandTable::dispatch(context);
    EXPECT_TRUE(watchdog.isCancelled());

    // A separate timer keeps the earlier cancellation from hiding whether copy file cancels.
    WatchdogTimer other;
    auto copy = contextWith({{"command", PlistValue::string("copy file")}}, other, runner);
    CommandTable::dispatch(copy);
    EXPECT_FALSE(other.isCancelled());
}

TEST(ToolContext, ReadsTypedValuesLikeTheProtocolSays) {
    WatchdogTimer watchdog;
    RecordingCommandRunner runner;
    auto context = contextWith(
        {
            {"text", PlistValue::string("12abc")},
            {"number", PlistValue::integer(-4)},
            {"yes", PlistValue::boolean(true)},
            {"zero", PlistValue::integer(0)},
            {"list", PlistValue::array({PlistValue::string("a"), PlistValue::integer(1),
                                        PlistValue::string("b")})},
        },
        watchdog, runner);
    EXPECT_EQ(context.string("text"), "12abc");
    EXPECT_EQ(context.string("number"), std::nullopt);
    // integer parses a leading number from a string, so "12abc" gives 12, while an array or a
    // missing key gives none.
    EXPECT_EQ(context.integer("text"), 12);
    EXPECT_EQ(context.integer("number"), -4);
    EXPECT_EQ(context.integer("list"), std::nullopt);
    EXPECT_EQ(context.integer("absent"), std::nullopt);
    // "do add permissions": absent or not a number means YES.
    EXPECT_TRUE(context.boolean("yes", false));
    // boolean gives false for the integer 0 and the default for a string or a missing key, so with
    // default true "12abc" counts as yes.
    EXPECT_FALSE(context.boolean("zero", true));
    EXPECT_TRUE(context.boolean("text", true));
    EXPECT_TRUE(context.boolean("absent", true));
    // strings keeps only the string elements of an array, so ["a", 1, "b"] gives a and b, and a
    // single string becomes a one-element list.
    EXPECT_EQ(context.strings("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(context.strings("text"), std::vector<std::string>{"12abc"});
}

TEST(WatchdogTimer, LimitCanOnlyBeShortenedThroughTheEnvironment) {
    struct Case {
        const char* value;
        int seconds;
    };
    // Unset gives 30. Values from 1 to 30 are taken, while 31, 0, -2 and "5s" all fall back to 30,
    // so the environment can only shorten the limit.
    const Case cases[] = {{nullptr, 30}, {"5", 5},  {"1", 1},   {"30", 30},
                          {"31", 30},    {"0", 30}, {"-2", 30}, {"5s", 30}};
    for (const auto& c : cases) {
        if (c.value != nullptr) {
            setenv("TARVO_TOOL_WATCHDOG_SECONDS", c.value, 1);
        } else {
            unsetenv("TARVO_TOOL_WATCHDOG_SECONDS");
        }
        EXPECT_EQ(WatchdogTimer::limitFromEnvironment().count(), c.seconds)
            << (c.value ? c.value : "unset");
    }
    // Unsetting afterwards gives later tests the default limit.
    unsetenv("TARVO_TOOL_WATCHDOG_SECONDS");
}

TEST(ProcessCommandRunner, RunsArgumentVectorsWithoutAShell) {
    ProcessCommandRunner runner = ProcessCommandRunner::forTool();
    struct Case {
        std::vector<std::string> argv;
        std::string input;
        int status;
        std::string output;
    };
    // printf echoes each argument verbatim, so $, quotes, ; and $( ) reach the program untouched.
    // The 300000-byte input is far larger than a pipe's buffer, so feeding input and reading
    // output must not wait on each other. Standard error lands in the output, and a process killed
    // by signal 9 reports 128 + 9 = 137.
    const Case cases[] = {
        {{"printf", "%s|", "Ke$ha \"Live\"", "a; rm -rf /x", "$(id)"},
         "",
         0,
         "Ke$ha \"Live\"|a; rm -rf /x|$(id)|"},
        {{"false"}, "", 1, ""},
        {{"cat"}, "line one\nline two", 0, "line one\nline two"},
        {{"cat"}, std::string(300000, 'z'), 0, std::string(300000, 'z')},
        {{"sh", "-c", "echo out; echo err >&2; exit 7"}, "", 7, "out\nerr\n"},
        {{"sh", "-c", "kill -9 $$"}, "", 128 + 9, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.front());
        auto outcome = runner.run(c.argv, c.input);
        ASSERT_TRUE(outcome) << outcome.error().toString();
        EXPECT_EQ(outcome->status, c.status);
        EXPECT_EQ(outcome->output, c.output);
    }
    // A program that cannot be found is an error with code ENOENT, not an outcome with a status.
    auto missing = runner.run({"no-such-program-here"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(ProcessCommandRunner, SearchesItsOwnFoldersFirst) {
    // Folders are searched in order and a missing one is skipped, so sh resolves to /bin/sh; a
    // name with a slash comes back unchanged, and no match gives an empty result.
    ProcessCommandRunner runner({"/nonexistent", "/bin"});
    EXPECT_EQ(runner.resolve("sh"), std::filesystem::path("/bin/sh"));
    EXPECT_EQ(runner.resolve("./relative"), std::filesystem::path("./relative"));
    EXPECT_FALSE(ProcessCommandRunner({"/nonexistent"}).resolve("sh"));
}

} // namespace
} // namespace tarvo::tool
