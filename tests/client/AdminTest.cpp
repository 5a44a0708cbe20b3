/*
 * Tests tarvo-admin's argument parsing against the tool's command table, then runs the built
 * program. parseAdminArguments turns a command name and "key=value" words into the instruction
 * dictionary, and it refuses what the spec table would not allow. adminHelp must list the commands
 * in dispatch order. runAdmin starts the binary in a scratch directory, optionally as another
 * user, and exitCode reduces its wait status to an exit code.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "client/AdminRequest.h"
#include "support/ToolCommands.h"
#include "tests/support/TestProcess.h"

namespace tarvo::client {
namespace {

namespace t = tarvo::testing;

std::vector<std::string> words(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

TEST(AdminRequest, BuildsTheInstructionDictionaryFromKeyValuePairs) {
    auto s = [](const char* text) { return PlistValue::string(text); };
    struct Case {
        std::vector<std::string> arguments;
        PlistValue::Dictionary instructions;
        bool wantsOutput;
    };
    // The cases show several rules: the value is split at the first '=' only, so "Office=2"
    // survives. A StringList key may repeat and collects an array. Boolean values are yes or no.
    // An Integer key whose value is not a number is kept as a string. Among these, only "get login
    // info" expects output.
    const Case cases[] = {
        {words({"get login info"}), {{"command", s("get login info")}}, true},
        {words({"wifi remove multiple", "ssid=Home", "ssid=Office=2"}),
         {{"command", s("wifi remove multiple")},
          {"ssid", PlistValue::array({s("Home"), s("Office=2")})}},
         false},
        {words({"set file permissions", "file path=/srv/Music", "do add permissions=no",
                "do include enclosure=yes"}),
         {{"command", s("set file permissions")},
          {"file path", s("/srv/Music")},
          {"do add permissions", PlistValue::boolean(false)},
          {"do include enclosure", PlistValue::boolean(true)}},
         false},
        {words({"set logging level", "new logging level=3"}),
         {{"command", s("set logging level")}, {"new logging level", PlistValue::integer(3)}},
         false},
        {words({"set logging level", "new logging level=high"}),
         {{"command", s("set logging level")}, {"new logging level", s("high")}},
         false},
        {words({"update power management", "pmset options=-a sleep 0"}),
         {{"command", s("update power management")}, {"pmset options", s("-a sleep 0")}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        auto request = parseAdminArguments(c.arguments);
        ASSERT_TRUE(request) << request.error().description;
        EXPECT_EQ(request->instructions, c.instructions);
        EXPECT_EQ(request->wantsOutput, c.wantsOutput);
    }
}

TEST(AdminRequest, RefusesWhatTheToolWouldNotRead) {
    // In order: no command at all, a name that differs only in letter case, a key without '=', a
    // key the command does not read, and a boolean that is neither yes nor no.
    const std::vector<std::string> cases[] = {
        {},
        words({"Set logging level"}),
        words({"trash file", "file path"}),
        words({"trash file", "source path=/a"}),
        words({"set file permissions", "do add permissions=maybe"}),
    };
    for (const auto& arguments : cases) {
        EXPECT_FALSE(parseAdminArguments(arguments)) << ::testing::PrintToString(arguments);
    }
}

TEST(AdminRequest, HelpListsEveryCommandInDispatchOrder) {
    std::string help = adminHelp();
    std::size_t position = 0;
    for (const auto& command : support::toolCommands()) {
        auto found = help.find("\"" + std::string(command.name) + "\"", position);
        ASSERT_NE(found, std::string::npos) << command.name;
        // Searching on from the last match makes any command listed out of order fail, since its
        // quoted name would only occur before position.
        position = found;
    }
}

struct AdminRun {
    std::optional<int> status;
    std::string out;
    std::string err;
};

AdminRun runAdmin(const std::vector<std::string>& arguments, std::optional<uid_t> uid = {}) {
    t::TempDir dir;
    t::ProcessOptions options;
    options.socketStdio = false;
    options.stdoutPath = dir / "stdout.txt";
    options.stderrPath = dir / "stderr.txt";
    options.uid = uid;
    // Pointing HOME and TMPDIR into the scratch directory makes anything written to the home or
    // temporary folder land there.
    options.environment = {"HOME=" + dir.path().string(), "TMPDIR=" + dir.path().string()};
    std::vector<std::string> argv = {t::builtProgram("tarvo-admin").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto process = t::TestProcess::start(argv, options);
    EXPECT_TRUE(process);
    AdminRun run;
    // The raw wait status is kept; exitCode decodes it.
    run.status = process->wait();
    run.out = t::readFile(options.stdoutPath);
    run.err = t::readFile(options.stderrPath);
    return run;
}

int exitCode(const AdminRun& run) {
    EXPECT_TRUE(run.status && WIFEXITED(*run.status)) << run.err;
    // -1 stands for a run that ended by a signal or has no status, which the expectation above has
    // already reported.
    return run.status && WIFEXITED(*run.status) ? WEXITSTATUS(*run.status) : -1;
}

// The test runs as root, so tarvo-admin starts shareTool directly.
TEST(TarvoAdmin, RunsTheToolAndReportsItsVerdict) {
    auto run = runAdmin(words({"set logging level", "new logging level=2"}));
    // The tool's verdict is printed on stdout as its result string, and a fail verdict gives exit
    // code 1.
    EXPECT_EQ(exitCode(run), 1);
    EXPECT_EQ(run.out, "tool result fail\n");

    auto help = runAdmin(words({"--help"}));
    EXPECT_EQ(exitCode(help), 0);
    // Help exits 0 and shows each command quoted, followed by its keys quoted and ending in '='.
    EXPECT_NE(help.out.find("\"wifi remove multiple\" \"ssid\"="), std::string::npos);

    auto wrong = runAdmin(words({"no such command"}));
    EXPECT_EQ(exitCode(wrong), 1);
    EXPECT_NE(wrong.err.find("unknown command"), std::string::npos);
}

// Without root and with no way to elevate, the tool is never started.
TEST(TarvoAdmin, FailsWithoutRights) {
    auto run = runAdmin(words({"set logging level"}), 65534);
    // Statuses of 126 and above are taken to mean the binary could not be executed as that user,
    // so the test skips instead of failing.
    if (run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) >= 126) {
        GTEST_SKIP() << "the build folder is not open to other users";
    }
    EXPECT_EQ(exitCode(run), 1);
    EXPECT_EQ(run.out, "tool result fail\n");
}

} // namespace
} // namespace tarvo::client
