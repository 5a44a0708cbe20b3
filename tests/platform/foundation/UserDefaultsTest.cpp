/*
 * Tests UserDefaults in a temporary root with HOME pointed inside it. It covers how a domain name
 * maps to a file, and that each set or remove reaches the file so that a second instance sees it.
 * It also covers how the boolean, integer and string readers convert stored values, and how
 * command-line arguments override values in the standard instance only. The fixture redirects HOME
 * before each test and restores it afterwards.
 */
#include "platform/foundation/UserDefaults.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // Points HOME at root_/home, so domains stored under HOME land inside the temporary root.
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) {
            previousHome_ = home;
        }
        ::setenv("HOME", (root_.path() / "home").c_str(), 1);
    }
    void TearDown() override { ::setenv("HOME", previousHome_.c_str(), 1); }

    test::TempRoot root_;
    std::string previousHome_;
};

TEST_F(UserDefaultsTest, DomainsMapToUserOrRootFiles) {
    // A dotted domain name maps under HOME/Library/Preferences, while a domain beginning with "/"
    // maps to that path under the test root; both gain ".plist".
    EXPECT_EQ(UserDefaults::pathForDomain("com.tarvo.panelApp2"),
              root_.path() / "home/Library/Preferences/com.tarvo.panelApp2.plist");
    EXPECT_EQ(UserDefaults::pathForDomain("/Library/Preferences/com.apple.GSS.NTLM"),
              root_.resolve("/Library/Preferences/com.apple.GSS.NTLM.plist"));
}

TEST_F(UserDefaultsTest, ChangesAreWrittenAtOnceAndSeenByAnotherInstance) {
    // The reader is a separate instance on the same domain, so seeing the writer's values shows
    // that set writes through to the file.
    UserDefaults writer("/Library/Preferences/com.apple.GSS.NTLM");
    ASSERT_TRUE(writer.set("NTLMv1", PlistValue::boolean(true)));
    ASSERT_TRUE(writer.set("name", PlistValue::string("x")));

    UserDefaults reader("/Library/Preferences/com.apple.GSS.NTLM");
    EXPECT_EQ(reader.boolean("NTLMv1"), true);
    EXPECT_EQ(reader.string("name"), "x");
    // A boolean stored under NTLMv1 is not returned by the string reader.
    EXPECT_EQ(reader.string("NTLMv1"), std::nullopt);

    ASSERT_TRUE(writer.remove("NTLMv1"));
    EXPECT_EQ(reader.object("NTLMv1"), std::nullopt);
    // Removing a key that is not there still reports success.
    EXPECT_TRUE(writer.remove("never there"));
    auto file = PropertyList::readFile(reader.path());
    ASSERT_TRUE(file);
    // Once NTLMv1 is removed, the file holds only "name".
    EXPECT_EQ(file->asDictionary()->size(), 1U);
}

TEST_F(UserDefaultsTest, BooleansAndIntegersReadFromArgumentStrings) {
    // The file is not a property list, so the domain reads as empty instead of failing.
    root_.write("/x.plist", "not a property list");
    UserDefaults defaults("/x");
    EXPECT_TRUE(defaults.persistentDomain().empty());
    struct Case {
        PlistValue value;
        std::optional<bool> boolean;
        std::optional<std::int64_t> integer;
    };
    // "YES" and "no" read only as booleans, "1" reads as both true and 1, "12x" reads as neither,
    // integer 0 is false, and boolean true reads as integer 1.
    const Case cases[] = {
        {PlistValue::string("YES"), true, std::nullopt},
        {PlistValue::string("no"), false, std::nullopt},
        {PlistValue::string("1"), true, 1},
        {PlistValue::string("12x"), std::nullopt, std::nullopt},
        {PlistValue::integer(0), false, 0},
        {PlistValue::boolean(true), true, 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(defaults.set("k", c.value));
        EXPECT_EQ(defaults.boolean("k"), c.boolean);
        EXPECT_EQ(defaults.integer("k"), c.integer);
    }
}

// "-Key value" pairs override standard(). "stray" has no dash and no key, and the trailing
// "-dangling" has no value, so neither gives an entry. A separate instance on the same domain
// still reads false from the file.
TEST_F(UserDefaultsTest, ArgumentDomainWinsInTheStandardDefaultsOnly) {
    UserDefaults::setStandardDomain("com.tarvo.test");
    ASSERT_TRUE(UserDefaults::standard().set("TMInstallToolIsUpdate", PlistValue::boolean(false)));
    const char* argv[] = {"prog",     "-TMInstallToolIsUpdate", "YES",
                          "stray",    "-TMInstallToolSrcPath",  "/a b/X.app",
                          "-dangling"};
    UserDefaults::setArguments(7, argv);
    EXPECT_EQ(UserDefaults::standard().boolean("TMInstallToolIsUpdate"), true);
    EXPECT_EQ(UserDefaults::standard().string("TMInstallToolSrcPath"), "/a b/X.app");
    EXPECT_EQ(UserDefaults::standard().object("dangling"), std::nullopt);
    EXPECT_EQ(UserDefaults("com.tarvo.test").boolean("TMInstallToolIsUpdate"), false);
    // Sets the arguments back to just the program name, so later tests see no overrides.
    UserDefaults::setArguments(1, argv);
}

} // namespace
} // namespace tarvo
