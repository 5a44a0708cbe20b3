/*
 * Tests OutputParser on launchctl-style text. There a line is a key, a key with a value after = or
 * =>, or a key opening a block with { or [ that } or ] closes, and the parse yields one ParsedList
 * of a key and an optional value. It also feeds TMLaunchCtlUtils canned outcomes through a
 * RecordingCommandRunner. This shows sharing counts as on only when the output is a block for the
 * smbd label.
 */
#include "tool/OutputParser.h"

#include <gtest/gtest.h>

#include "tests/tool/RecordingCommandRunner.h"
#include "tool/TMLaunchCtlUtils.h"

namespace tarvo::tool {
namespace {

ParsedValue text(const char* value) {
    return ParsedValue{ParsedValue::Kind::String, value, {}, {}};
}

ParsedValue dictionary(std::map<std::string, ParsedValue> entries) {
    return ParsedValue{ParsedValue::Kind::Dictionary, {}, std::move(entries), {}};
}

// Array values carry only the bare keys of a block.
ParsedValue array(std::vector<std::string> keys) {
    return ParsedValue{ParsedValue::Kind::Array, {}, {}, std::move(keys)};
}

std::optional<ParsedList> parse(std::string_view input) {
    return OutputParser::parsedListForInput(std::span<const char>(input.data(), input.size()));
}

struct ParserCase {
    const char* name;
    std::string_view input;
    std::optional<ParsedList> expected;
};

TEST(OutputParser, ReadsLaunchctlsNestedEntries) {
    // A block of pairs becomes a dictionary, and any bare key among the pairs is dropped. A block
    // of only bare keys becomes an array, and an empty block has no value. Empty input, a blank
    // line, a lone closing brace and invalid UTF-8 all parse to nothing.
    const ParserCase cases[] = {
        {"empty", "", std::nullopt},
        {"blank line", "\n", std::nullopt},
        {"closing brace", "}\n", std::nullopt},
        {"error line", "Could not find service \"com.apple.smbd\" in domain for system\n",
         ParsedList{"Could not find service \"com.apple.smbd\" in domain for system",
                    std::nullopt}},
        {"bare key at the end", "  \"com.apple.smbd\"  ",
         ParsedList{"com.apple.smbd", std::nullopt}},
        {"key and value", "\tstate = running\n", ParsedList{"state", text("running")}},
        {"arrow value", "\"PID\" => 42\n", ParsedList{"PID", text("42")}},
        {"key then = at the end", "key =", ParsedList{"key", std::nullopt}},
        {"not an assignment", "key ] value\n", ParsedList{"key", std::nullopt}},
        {"block of pairs and a bare key",
         "com.apple.smbd = {\n\tpath = /usr/sbin/smbd\n\tlonely\n\tstate = waiting\n}\n",
         ParsedList{"com.apple.smbd",
                    dictionary({{"path", text("/usr/sbin/smbd")}, {"state", text("waiting")}})}},
        {"block of bare keys", "flags = {\n\tinetd\n\t\"once\"\n}\n",
         ParsedList{"flags", array({"inetd", "once"})}},
        {"empty block", "flags = {\n}\n", ParsedList{"flags", std::nullopt}},
        {"later key wins", "d = {\n a = 1\n a = 2\n}\n",
         ParsedList{"d", dictionary({{"a", text("2")}})}},
        {"nested blocks",
         "job = {\n\tendpoints = {\n\t\t\"smb\" = {\n\t\t\tport = 445\n\t\t}\n\t}\n\tpid = 7\n}\n",
         ParsedList{"job", dictionary({{"endpoints",
                                        dictionary({{"smb", dictionary({{"port", text("445")}})}})},
                                       {"pid", text("7")}})}},
        {"square brackets open a block", "list = [\n\tone\n]\n",
         ParsedList{"list", array({"one"})}},
        {"unicode white space is trimmed", "\u00a0name\u2003= \u00e9t\u00e9\n",
         ParsedList{"name", text("\u00e9t\u00e9")}},
        {"invalid UTF-8", "key = \xff\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.input), c.expected) << c.name;
    }
}

// 100,000 unclosed levels must not overflow the parser: it has to stop at its depth bound and
// still return the outer key.
TEST(OutputParser, DeepNestingStopsAtTheBound) {
    std::string input;
    for (int i = 0; i < 100000; ++i) {
        input += "k = {\n";
    }
    auto list = parse(input);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->key, "k");
}

TEST(TMLaunchCtlUtils, SharingIsOnOnlyForTheServicesBlock) {
    // Only an output whose first entry is a block keyed by the smbd label counts, quoted or not. A
    // bare label, another label, empty output and the not-found error all read as off.
    const std::pair<CommandOutcome, bool> cases[] = {
        {{0, "com.apple.smbd = {\n\tstate = running\n}\n"}, true},
        {{0, "\"com.apple.smbd\" = {\n\tinetd\n}\n"}, true},
        {{113, "Could not find service \"com.apple.smbd\" in domain for system\n"}, false},
        {{0, "com.apple.smbd\n"}, false},
        {{0, "com.apple.other = {\n\tstate = running\n}\n"}, false},
        {{0, ""}, false},
    };
    for (const auto& [outcome, expected] : cases) {
        RecordingCommandRunner runner;
        runner.answers.push_back(outcome);
        EXPECT_EQ(TMLaunchCtlUtils::isWindowsSharingEnabled(runner), expected) << outcome.output;
        // Each check makes exactly one print call, for system/com.apple.smbd.
        EXPECT_EQ(runner.lines, (std::vector<std::vector<std::string>>{
                                    {"launchctl", "print", "system/com.apple.smbd"}}));
    }
}

} // namespace
} // namespace tarvo::tool
