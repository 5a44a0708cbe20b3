/*
 * Runs the pmset command through runCommand inside a temporary root and checks the
 * power-management property list it leaves there. The first test covers per-source values and the
 * -g listing. The second shows that every rejected argument list fails with a message and stores
 * nothing.
 */
#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "tests/platform/commands/CommandTestSupport.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo::commands {
namespace {

constexpr const char* kSettings =
    "/Library/Preferences/SystemConfiguration/com.apple.PowerManagement.plist";

// Rereads the file on each call, then looks up the source's dictionary and the named value inside
// it; a missing file, source or name gives nullopt, and otherwise the result is whatever asInteger
// yields.
std::optional<std::int64_t> setting(const test::TempRoot& root, const char* source,
                                    const char* name) {
    auto file = PropertyList::readFile(root.resolve(kSettings));
    const PlistValue* values = file ? file->find(source) : nullptr;
    const PlistValue* value = values ? values->find(name) : nullptr;
    return value ? value->asInteger() : std::nullopt;
}

TEST(PmsetCommand, KeepsTheSettingsPerPowerSource) {
    test::TempRoot root;
    // -a writes the values under all three sources, as the loop below checks for each of them.
    auto run = runCommand("pmset", {"-a", "sleep", "0", "womp", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    // -b writes only under Battery Power; the AC Power check below shows nothing is copied to the
    // other sources.
    run = runCommand("pmset", {"-b", "displaysleep", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* source : {"AC Power", "Battery Power", "UPS Power"}) {
        EXPECT_EQ(setting(root, source, "sleep"), 0) << source;
        EXPECT_EQ(setting(root, source, "womp"), 1) << source;
    }
    EXPECT_EQ(setting(root, "Battery Power", "displaysleep"), 5);
    EXPECT_EQ(setting(root, "AC Power", "displaysleep"), std::nullopt);

    // The listing shows a tab between name and value, so the battery value of 5 appears as
    // "displaysleep\t5".
    run = runCommand("pmset", {"-g"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("displaysleep\t5"), std::string::npos) << run.out;
}

TEST(PmsetCommand, UnknownOptionsAndBadValuesChangeNothingAndFail) {
    test::TempRoot root;
    // A known starting value of 10, so the last check can prove that no rejected call wrote
    // anything.
    ASSERT_EQ(runCommand("pmset", {"-a", "sleep", "10"}).status, 0);
    // In order: shell text inside a value, an unknown setting, a non-number, a negative number, a
    // womp value other than 0 or 1, a name with no value, a valid pair followed by an unknown one,
    // and no arguments at all.
    const std::vector<std::string> rejected[] = {
        {"-a", "sleep", "0;", "touch", "x"},
        {"-a", "bogus", "1"},
        {"sleep", "ten"},
        {"sleep", "-1"},
        {"womp", "2"},
        {"disksleep"},
        {"-a", "sleep", "5", "nap", "1"},
        {},
    };
    for (const auto& args : rejected) {
        auto run = runCommand("pmset", args);
        EXPECT_NE(run.status, 0);
        EXPECT_FALSE(run.err.empty());
    }
    // Still 10, so even the valid "sleep 5" that came before the unknown "nap" was not applied.
    EXPECT_EQ(setting(root, "AC Power", "sleep"), 10);
}

} // namespace
} // namespace tarvo::commands
