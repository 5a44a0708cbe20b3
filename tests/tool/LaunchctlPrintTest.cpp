// `launchctl print system/LABEL` as the sharing check reads it: the stand-in's
// blocks and errors through OutputParser, the SMB server found among the
// processes, and the check itself through the real program with a private smbd.
#include "platform/commands/LaunchctlPrint.h"

#include <sstream>

#include <gtest/gtest.h>

#include "platform/commands/PlatformCommand.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/sharing/SambaSandbox.h"
#include "tool/OutputParser.h"
#include "tool/ProcessCommandRunner.h"
#include "tool/TMLaunchCtlUtils.h"

namespace tarvo::tool {
namespace {

namespace t = tarvo::testing;
using commands::LaunchctlPrint;
using commands::PrintedService;

// Builds a string leaf the way the parser reports one, with empty dictionary and array parts, so
// results compare equal field for field.
ParsedValue text(std::string value) {
    return ParsedValue{ParsedValue::Kind::String, std::move(value), {}, {}};
}

ParsedValue dictionary(std::map<std::string, ParsedValue> entries) {
    return ParsedValue{ParsedValue::Kind::Dictionary, {}, std::move(entries), {}};
}

// Parses through the same entry point the tool uses on command output.
std::optional<ParsedList> parse(std::string_view input) {
    return OutputParser::parsedListForInput(std::span<const char>(input.data(), input.size()));
}

struct PrintRun {
    int status = -1;
    std::string output; // standard output and error, as the tool's runner merges them
};

// Calls the launchctl command in process with print placed before the given arguments. Standard
// output is followed by error, so tests see the text a merged runner would return.
PrintRun print(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    std::vector<std::string> args = {"print"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    PrintRun run;
    run.status = commands::runPlatformCommand("launchctl", args, out, err);
    run.output = out.str() + err.str();
    return run;
}

TEST(LaunchctlPrint, BlocksParseToTheLabelWithItsState) {
    struct Case {
        const char* name;
        PrintedService service;
        ParsedList expected;
    };
    // Each case formats a service and parses the text back. A running service shows its pid and
    // program; a stopped one shows its last exit code instead; an empty program is not printed.
    // Forbidden characters become one space each, counted per character, not per byte. For
    // example, a}\n{b gives "a   b" and c]=>d gives "c   d", while \r plus the three-byte U+2028
    // between d and e gives two spaces. The label " = {\n" run likewise becomes five spaces.
    const Case cases[] = {
        {"running",
         {"com.apple.smbd", 4242, "/usr/sbin/smbd", std::nullopt},
         {"com.apple.smbd", dictionary({{"state", text("running")},
                                        {"pid", text("4242")},
                                        {"program", text("/usr/sbin/smbd")}})}},
        {"not running",
         {"com.tarvo.job", std::nullopt, "/opt/job", 3},
         {"com.tarvo.job", dictionary({{"state", text("not running")},
                                       {"program", text("/opt/job")},
                                       {"last exit code", text("3")}})}},
        // Neither a label nor a program path can open or close a block or
        // end the entry early.
        {"hostile program",
         {"com.tarvo.job", 7,
          "/opt/a}\n{b[c]=>d\r\xE2\x80\xA8"
          "e",
          std::nullopt},
         {"com.tarvo.job", dictionary({{"state", text("running")},
                                       {"pid", text("7")},
                                       {"program", text("/opt/a   b c   d  e")}})}},
        {"hostile label",
         {"com.x = {\nstate", std::nullopt, "", std::nullopt},
         {"com.x     state", dictionary({{"state", text("not running")}})}},
    };
    // The formatted text must round-trip through the parser to exactly the expected label and
    // fields.
    for (const auto& c : cases) {
        EXPECT_EQ(parse(LaunchctlPrint::format(c.service)), std::optional(c.expected)) << c.name;
    }
}

TEST(LaunchctlPrint, UnknownServicesAndBadRequestsAreRefused) {
    test::TempRoot root; // no smbd of this root runs, and its supervisor knows no job
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::optional<ParsedList> expected;
    };
    const std::string missingSmbd =
        "Could not find service \"com.apple.smbd\" in domain for system";
    const std::string missingJob = "Could not find service \"com.tarvo.none\" in domain for system";
    // Only a system/ target with a non-empty label and nothing after it is accepted; anything else
    // gets status 64 and a usage line. A well-formed label with no such service gets status 113
    // and the not-found message.
    const Case cases[] = {
        {{"system/com.apple.smbd"}, 113, ParsedList{missingSmbd, std::nullopt}},
        {{"system/com.tarvo.none"}, 113, ParsedList{missingJob, std::nullopt}},
        {{}, 64, std::nullopt},
        {{"com.apple.smbd"}, 64, std::nullopt},
        {{"gui/501/com.apple.smbd"}, 64, std::nullopt},
        {{"system/"}, 64, std::nullopt},
        {{"system/com.apple.smbd", "extra"}, 64, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto run = print(c.arguments);
        const std::string name = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(run.status, c.status) << name;
        // The not-found message parses as a bare key with no value, unlike a service block.
        if (c.expected) {
            EXPECT_EQ(run.output, c.expected->key + "\n") << name;
            EXPECT_EQ(parse(run.output), c.expected) << name;
        } else {
            EXPECT_NE(run.output.find("usage: "), std::string::npos) << name;
        }
    }
}

// A /proc of smbd's forked processes, of which only those started with the
// root's own smb.conf count; the one the others were forked from is shown.
TEST(LaunchctlPrint, ShowsTheMainSmbdOfTheRoot) {
    test::TempRoot root;
    t::TempDir proc;
    const std::string config = root.resolve("/etc/samba/smb.conf").string();
    // Writes one process entry: comm, the NUL-separated cmdline, and a stat line whose fourth
    // field is the parent pid.
    auto process = [&](const char* pid, const char* comm, const std::string& cmdline, int parent) {
        std::filesystem::create_directories(proc / pid);
        t::writeFile(proc / pid / "comm", std::string(comm) + "\n");
        t::writeFile(proc / pid / "cmdline", cmdline);
        t::writeFile(proc / pid / "stat", std::string(pid) + " (" + comm + ") S " +
                                              std::to_string(parent) + " 1 1 0 -1\n");
    };
    using namespace std::string_literals;
    // The s suffix makes these std::string literals, so the embedded NULs survive concatenation.
    // Pid 20 lacks the root's config and is ignored even though its parent is also 1.
    process("20", "smbd", "/usr/sbin/smbd\0--foreground\0"s, 1); // the machine's own
    // Listed before its parent, so picking the first match found would give the wrong pid. Of 29,
    // 30 and 31, only 30 is not a child of another matching process.
    process("31", "smbd-notifyd", "/usr/sbin/smbd\0-s\0"s + config + "\0"s, 30);
    process("30", "smbd", "/usr/sbin/smbd\0-s\0"s + config + "\0"s, 1);
    process("29", "smbd", "/usr/sbin/smbd\0-s\0"s + config + "\0"s, 30);

    const auto server = LaunchctlPrint::smbServer(proc.path());
    ASSERT_TRUE(server);
    EXPECT_EQ(server->label, "com.apple.smbd");
    EXPECT_EQ(server->pid, 30);
    EXPECT_EQ(server->program, "/usr/sbin/smbd");

    // Making another root changes what smbServer looks for: the same process list then yields no
    // server.
    test::TempRoot other;
    EXPECT_FALSE(LaunchctlPrint::smbServer(proc.path()));
}

// The sharing check through the real launchctl program of the build.
TEST(LaunchctlPrint, WindowsSharingIsEnabledWhileTheRootsSmbdRuns) {
    // Skips, with the reason, wherever Samba cannot be run.
    if (auto reason = test::SambaSandbox::unavailableReason()) {
        GTEST_SKIP() << *reason;
    }
    test::TempRoot root;
    // The search path puts the built launchctl first, then system folders for anything else the
    // check runs.
    ProcessCommandRunner runner({t::builtProgram("launchctl").parent_path(), "/usr/bin", "/bin"});
    // Before the sandbox starts, no smbd with this root's configuration exists, so sharing reads
    // as off.
    EXPECT_FALSE(TMLaunchCtlUtils::isWindowsSharingEnabled(runner));
    {
        test::SambaSandbox samba(root.path());
        ASSERT_TRUE(samba.start()) << samba.log();
        EXPECT_TRUE(TMLaunchCtlUtils::isWindowsSharingEnabled(runner));

        auto printed = runner.run({"launchctl", "print", "system/com.apple.smbd"});
        ASSERT_TRUE(printed);
        EXPECT_EQ(printed->status, 0) << printed->output;
        const auto entry = parse(printed->output);
        ASSERT_TRUE(entry && entry->value) << printed->output;
        const auto& fields = entry->value->dictionary;
        ASSERT_TRUE(fields.contains("pid")) << printed->output;
        const std::string pid = fields.at("pid").text;
        // The printed pid is checked against /proc to show the server found is the sandbox's own
        // smbd, started with its config file.
        const std::string commandLine = t::readFile("/proc/" + pid + "/cmdline");
        EXPECT_NE(commandLine.find(samba.configFile().string()), std::string::npos)
            << printed->output;
        EXPECT_EQ(fields.at("state").text, "running");
    }
    // Once the sandbox goes out of scope, the check reads as off again.
    EXPECT_FALSE(TMLaunchCtlUtils::isWindowsSharingEnabled(runner));
}

} // namespace
} // namespace tarvo::tool
