/*
 * Drives the defaults command through runCommand over a table of steps, then inspects the property
 * list file the steps left behind. An absolute domain is expected to map to that path plus
 * ".plist" inside the temp root, and a plain domain to Library/Preferences under HOME. Values
 * written with -bool, -int, -float, -string or no type are read back as text. Bad values and
 * unknown forms must fail with a message.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "tests/platform/commands/CommandTestSupport.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo::commands {
namespace {

constexpr const char* kDomain = "/Library/Preferences/com.apple.GSS.NTLM";

struct Step {
    std::vector<std::string> args;
    int status;
    const char* out; // expected standard output, or null when not checked
};

TEST(DefaultsCommand, ReadsWritesDeletesAndRenamesInAnAbsoluteDomainUnderTheRoot) {
    test::TempRoot root;
    // Steps run in order and depend on the state earlier steps left: the failed "4x2" write must
    // leave count at 42, and the second rename fails because NTLMv1 is already gone.
    const Step steps[] = {
        {{"read", kDomain}, 1, ""},
        {{"write", kDomain, "NTLMv1", "-bool", "true"}, 0, ""},
        {{"read", kDomain, "NTLMv1"}, 0, "1\n"},
        {{"write", kDomain, "count", "-int", "42"}, 0, ""},
        {{"read", kDomain, "count"}, 0, "42\n"},
        {{"write", kDomain, "count", "-int", "4x2"}, 1, ""},
        {{"read", kDomain, "count"}, 0, "42\n"},
        {{"write", kDomain, "ratio", "-float", "1.5"}, 0, ""},
        {{"read", kDomain, "ratio"}, 0, "1.5\n"},
        {{"write", kDomain, "ratio", "-float", "fast"}, 1, ""},
        {{"write", kDomain, "flag", "-bool", "maybe"}, 1, ""},
        {{"write", kDomain, "name", "-string", "Ke$ha \"Live\" "}, 0, ""},
        {{"read", kDomain, "name"}, 0, "Ke$ha \"Live\" \n"},
        {{"write", kDomain, "plain", "text"}, 0, ""},
        {{"read", kDomain, "plain"}, 0, "text\n"},
        {{"rename", kDomain, "NTLMv1", "NTLMv1.old"}, 0, ""},
        {{"read", kDomain, "NTLMv1"}, 1, ""},
        {{"read", kDomain, "NTLMv1.old"}, 0, "1\n"},
        {{"rename", kDomain, "NTLMv1", "NTLMv1.old"}, 1, ""},
        {{"delete", kDomain, "NTLMv1"}, 1, ""},
        {{"delete", kDomain, "NTLMv1.old"}, 0, ""},
        {{"read", kDomain, "NTLMv1.old"}, 1, ""},
        {{"frobnicate", kDomain}, 64, ""},
        {{"write", kDomain, "only-key"}, 64, ""},
    };
    for (const auto& step : steps) {
        auto run = runCommand("defaults", step.args);
        std::string line;
        for (const auto& arg : step.args) {
            line += arg + " ";
        }
        EXPECT_EQ(run.status, step.status) << line << run.err;
        // Output is compared only on success with a non-empty expectation, so "" leaves the output
        // unchecked; every failing step must still print an error.
        if (step.out != nullptr && step.status == 0 && *step.out != '\0') {
            EXPECT_EQ(run.out, step.out) << line;
        }
        if (step.status != 0) {
            EXPECT_FALSE(run.err.empty()) << line;
        }
    }

    auto file =
        PropertyList::readFile(root.resolve("/Library/Preferences/com.apple.GSS.NTLM.plist"));
    ASSERT_TRUE(file);
    // The file holds typed values, integer 42 and real 1.5, not their text; both NTLMv1 keys are
    // absent because one was renamed and its new name then deleted.
    EXPECT_EQ(*file->find("count"), PlistValue::integer(42));
    EXPECT_EQ(*file->find("ratio"), PlistValue::real(1.5));
    EXPECT_EQ(file->find("NTLMv1"), nullptr);
    EXPECT_EQ(file->find("NTLMv1.old"), nullptr);

    // Deleting a whole domain removes its file, and deleting it again ends with status 1.
    EXPECT_EQ(runCommand("defaults", {"delete", kDomain}).status, 0);
    EXPECT_FALSE(
        std::filesystem::exists(root.resolve("/Library/Preferences/com.apple.GSS.NTLM.plist")));
    EXPECT_EQ(runCommand("defaults", {"delete", kDomain}).status, 1);
}

TEST(DefaultsCommand, AUserDomainLivesInTheHomeFoldersPreferences) {
    test::TempRoot root;
    std::string previous = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", root.path().c_str(), 1);
    auto run = runCommand("defaults", {"write", "com.tarvo.panelApp2", "shown", "-bool", "no"});
    // HOME is restored right after the run, before any assertion can end the test early.
    setenv("HOME", previous.c_str(), 1);
    ASSERT_EQ(run.status, 0) << run.err;
    auto file =
        PropertyList::readFile(root.path() / "Library/Preferences/com.tarvo.panelApp2.plist");
    ASSERT_TRUE(file);
    // The value "no" given to -bool is stored as false.
    EXPECT_EQ(*file->find("shown"), PlistValue::boolean(false));
}

} // namespace
} // namespace tarvo::commands
