/*
 * Tests LaunchctlListing's format and parse for the dictionary shape that launchctl prints for one
 * job. Formatting and then parsing must give back the same dictionary, even with quotes, dollar
 * signs, semicolons, backslashes and empty arrays. Parsing broken text keeps only the entries it
 * could read whole.
 */
#include "platform/commands/LaunchctlListing.h"

#include <gtest/gtest.h>

namespace tarvo::commands {
namespace {

PlistValue s(const char* text) {
    return PlistValue::string(text);
}

TEST(LaunchctlListing, WhatIsPrintedReadsBack) {
    const PlistValue::Dictionary jobs[] = {
        {{"Label", s("com.tarvo.TarvoLibraryServer")},
         {"PID", PlistValue::integer(4242)},
         {"OnDemand", PlistValue::boolean(false)},
         {"LastExitStatus", PlistValue::integer(-9)},
         {"ProgramArguments", PlistValue::array({s("/srv/Ke$ha \"Live\"/a;b"), s("x\\y")})}},
        {{"Label", s("only")}},
        {{"Label", s("empty list")}, {"ProgramArguments", PlistValue::array({})}},
    };
    for (const auto& job : jobs) {
        const std::string text = LaunchctlListing::format(job);
        SCOPED_TRACE(text);
        EXPECT_EQ(LaunchctlListing::parse(text), job);
    }
}

TEST(LaunchctlListing, ReadsWhatItCanAndNeverMore) {
    struct Case {
        const char* text;
        PlistValue::Dictionary expected;
    };
    // Unreadable values such as twelve, entries without a key and unterminated strings are
    // skipped, while an unterminated array keeps the items read so far; text with no brace, such
    // as an error message, gives an empty dictionary.
    const Case cases[] = {
        {"", {}},
        {"Could not find service \"x\" in domain for port\n", {}},
        {"{\n\t\"PID\" = 12;\n};\n", {{"PID", PlistValue::integer(12)}}},
        {"{\n\t\"PID\" = twelve;\n\t\"Label\" = \"a\";\n};\n", {{"Label", s("a")}}},
        {"{\n\t\"Label\" = \"unterminated;\n", {}},
        {"{\n\t\"List\" = (\n\t\t\"a\";\n", {{"List", PlistValue::array({s("a")})}}},
        {"{ \"A\" = 1; \"B\" = true; }",
         {{"A", PlistValue::integer(1)}, {"B", PlistValue::boolean(true)}}},
        {"{\n\t= 3;\n\t\"C\" = \"d\";\n};", {{"C", s("d")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LaunchctlListing::parse(c.text), c.expected);
    }
}

} // namespace
} // namespace tarvo::commands
