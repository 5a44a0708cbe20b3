/*
 * Tests four things: how TMNetworkUtil picks a host name from a string of method letters, how it
 * keeps a remembered NetBIOS name in user defaults, how HostConfiguration falls back from live
 * sources to preference plists, and how networkPath parses and classifies UNC-style paths. Each
 * fixture test gets fake live sources whose fields it sets, a HostConfiguration over them,
 * defaults, and a TMNetworkUtil over both, plus a capture of the shared logger. Tests read that
 * capture to check both the result and the exact log lines a lookup produced.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/network/CapturedLog.h"
#include "tests/tool/network/FakeHostNameSources.h"
#include "tool/network/HostConfiguration.h"
#include "tool/network/NetworkPath.h"
#include "tool/network/TMNetworkUtil.h"

namespace tarvo::tool {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Names = std::optional<std::string>;

const tarvo::testing::TempHome home; // the facade's log files land here

// One machine's names, its preference files under a fresh root and its user
// defaults in a file of that root.
class HostNames : public ::testing::Test {
protected:
    // Resolves the absolute path under the temporary root and creates its parent folders first,
    // because the write is asserted to succeed.
    void writePlist(const char* absolutePath, PlistValue value) {
        auto path = root.resolve(absolutePath);
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(PropertyList::writeFile(path, value));
    }

    // Members are built in declaration order: sources before the configuration built from it, and
    // configuration and defaults before names. captured is destroyed first, which detaches the
    // logger before the rest go.
    test::TempRoot root;
    FakeHostNameSources sources;
    HostConfiguration configuration{sources};
    UserDefaults defaults{"/Library/Preferences/com.tarvo.hostnames-test"};
    TMNetworkUtil names{configuration, defaults};
    AdditionalLog captured;
};

struct MethodsCase {
    const char* label;
    const char* methods;
    Names host, local, netbios, address;
    // The chosen name, or nullopt when no method and no address give one.
    Names expected;
    std::vector<std::string> log; // the lines of the choice, in order
};

// Makes gtest print a case by its label instead of dumping the struct's bytes.
void PrintTo(const MethodsCase& c, std::ostream* os) {
    *os << c.label;
}

class HostStringForMethods : public HostNames, public ::testing::WithParamInterface<MethodsCase> {};

TEST_P(HostStringForMethods, ChoosesTheFirstNameThatIsThereAndLogsEachStep) {
    const auto& c = GetParam();
    sources.host = c.host;
    sources.local = c.local;
    sources.netbios = c.netbios;
    sources.address = c.address;

    // Methods are tried letter by letter. In "lgni" with only MINI set, 'l' and 'g' fail and log,
    // then 'n' succeeds and nothing after it is tried or logged.
    EXPECT_EQ(names._hostStringForMethods(c.methods), c.expected);

    // Only the choice's own lines: the lookups' info lines are left out.
    std::vector<std::string> steps;
    for (const auto& line : captured.log->lines()) {
        // Keeps only debug-level lines; lines at every other level are dropped.
        if (line.first == support::TRLogger::kDebug) {
            steps.push_back(line.second);
        }
    }
    EXPECT_THAT(steps, ElementsAreArray(c.log));
}

// The cases show what each letter does: 'l' gives the local host name, 'g' the host name cut at
// its first dot, 'n' the NetBIOS name and 'i' the address. Capitals act the same as lowercase. An
// unknown letter logs "bogus" and counts as failed, and an empty name also fails. When every
// letter fails, or none is given, the address comes back with no further log line.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostStringForMethods,
    ::testing::Values(
        MethodsCase{"OnlyNetbios",
                    "lgni",
                    std::nullopt,
                    std::nullopt,
                    "MINI",
                    "10.0.0.5",
                    "MINI",
                    {"LocalHostName = (null)", "host name method 'l' in 'lgni' failed",
                     "hostname = ", "host name method 'g' in 'lgni' failed", "NetBIOSName = MINI"}},
        MethodsCase{"BogusFirstLetter",
                    "xg",
                    "studio.example.com",
                    "Studio",
                    "MINI",
                    "10.0.0.5",
                    "studio",
                    {"bogus host name 'x' in 'xg'", "host name method 'x' in 'xg' failed",
                     "hostname = studio"}},
        MethodsCase{"CapitalsLikeLowercase",
                    "LGNI",
                    std::nullopt,
                    std::nullopt,
                    "MINI",
                    "10.0.0.5",
                    "MINI",
                    {"LocalHostName = (null)", "host name method 'L' in 'LGNI' failed",
                     "hostname = ", "host name method 'G' in 'LGNI' failed", "NetBIOSName = MINI"}},
        MethodsCase{"CapitalLocalName",
                    "LGNI",
                    "studio",
                    "Studio-Local",
                    "MINI",
                    "10.0.0.5",
                    "Studio-Local",
                    {"LocalHostName = Studio-Local"}},
        MethodsCase{"EmptyMethodsGiveTheAddress",
                    "",
                    "studio",
                    "Studio",
                    "MINI",
                    "10.0.0.5",
                    "10.0.0.5",
                    {}},
        MethodsCase{"AllFailingGiveTheAddress",
                    "gn",
                    std::nullopt,
                    "Studio",
                    std::nullopt,
                    "10.0.0.5",
                    "10.0.0.5",
                    {"hostname = ", "host name method 'g' in 'gn' failed", "NetBIOSName = (null)",
                     "host name method 'n' in 'gn' failed"}},
        MethodsCase{"AllFailingWithoutAddress",
                    "n",
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    {"NetBIOSName = (null)", "host name method 'n' in 'n' failed"}},
        MethodsCase{
            "EmptyNameFails",
            "ni",
            std::nullopt,
            std::nullopt,
            "",
            "10.0.0.5",
            "10.0.0.5",
            {"NetBIOSName = ", "host name method 'n' in 'ni' failed", "IPAddress = 10.0.0.5"}},
        MethodsCase{"DottedHostNameCut",
                    "g",
                    "studio.example.com",
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    "studio",
                    {"hostname = studio"}},
        MethodsCase{"UndottedHostNameWhole",
                    "g",
                    "studio",
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    "studio",
                    {"hostname = studio"}}),
    [](const auto& param) { return std::string(param.param.label); });

// With no shareMethods stored, the default order picks the local host name. An empty stored string
// is treated the same way, while "ig" makes the address win over "studio".
TEST_F(HostNames, BestHostNameUsesShareMethodsUnlessMissingOrEmpty) {
    sources.host = "studio";
    sources.local = "Studio-Local";
    sources.address = "10.0.0.5";
    EXPECT_EQ(names.bestHostNameForLocalSharing(), "Studio-Local");
    ASSERT_TRUE(defaults.set("shareMethods", PlistValue::string("")));
    EXPECT_EQ(names.bestHostNameForLocalSharing(), "Studio-Local");
    ASSERT_TRUE(defaults.set("shareMethods", PlistValue::string("ig")));
    EXPECT_EQ(names.bestHostNameForLocalSharing(), "10.0.0.5");
}

TEST_F(HostNames, RememberedNetbiosNameMustMatchExactly) {
    sources.netbios = "MINI";
    // Nothing has been stored yet, so the comparison is false even though a current name exists.
    EXPECT_FALSE(names.rememberedNetBiosNameIsSameAsCurrent()) << "nothing remembered";

    names.rememberCurrentNetBiosName();
    EXPECT_EQ(defaults.string("rememberedSmbName"), "MINI");
    EXPECT_TRUE(names.rememberedNetBiosNameIsSameAsCurrent());

    // The comparison is case-sensitive: "mini" does not match the current "MINI".
    names.setRememberedNetBiosName("mini");
    EXPECT_FALSE(names.rememberedNetBiosNameIsSameAsCurrent()) << "differs only in case";

    sources.netbios.reset();
    // Remembering while there is no current name clears the stored one instead of keeping the old
    // value.
    names.rememberCurrentNetBiosName();
    EXPECT_EQ(names.rememberedNetBiosName(), std::nullopt) << "no current name forgets it";
}

TEST_F(HostNames, NetbiosNameFallsBackToTheSmbServerPlist) {
    writePlist(HostConfiguration::kSmbServerPlist,
               PlistValue::dictionary({{"NetBIOSName", PlistValue::string("FROMPLIST")}}));
    // With no live name the plist value is used; once the live source has one, it takes
    // precedence.
    EXPECT_EQ(configuration.netbiosName(), "FROMPLIST");
    sources.netbios = "LIVE";
    EXPECT_EQ(configuration.netbiosName(), "LIVE");
}

TEST_F(HostNames, NetbiosNameOfAnotherTypeIsAbsentAndLogged) {
    writePlist(HostConfiguration::kSmbServerPlist,
               PlistValue::dictionary({{"NetBIOSName", PlistValue::integer(5)}}));
    EXPECT_EQ(configuration.netbiosName(), std::nullopt);
    // The logged path is the plain absolute one, not its location under the temporary root, and
    // the dictionary prints as "{NetBIOSName = 5; }".
    EXPECT_THAT(captured.log->messages(),
                ElementsAreArray({"can't find netbios name at keypath=NetBIOSName in "
                                  "plistInfo={NetBIOSName = 5; } read from path "
                                  "/Library/Preferences/SystemConfiguration/"
                                  "com.apple.smb.server.plist"}));
}

TEST_F(HostNames, NetbiosNameWithoutAnySourceIsAbsent) {
    EXPECT_EQ(configuration.netbiosName(), std::nullopt);
    // Exactly one message, with "(null)" where the plist contents would be, because no file
    // exists.
    ASSERT_EQ(captured.log->messages().size(), 1U);
    EXPECT_THAT(captured.log->messages()[0], HasSubstr("in plistInfo=(null) read from path"));
}

TEST_F(HostNames, LocalHostNameFallsBackToThePreferencesPlist) {
    auto dict = [](const char* key, PlistValue value) {
        return PlistValue::dictionary({{key, std::move(value)}});
    };
    // The name sits four dictionaries deep: System, Network, HostNames, then LocalHostName.
    writePlist(HostConfiguration::kPreferencesPlist,
               dict("System",
                    dict("Network", dict("HostNames", dict("LocalHostName",
                                                           PlistValue::string("Plist-Studio"))))));
    EXPECT_EQ(configuration.localHostName(), "Plist-Studio");
    // Two misses are logged before the plist is read: one for the dynamic store and one for the
    // configuration dictionary.
    EXPECT_THAT(captured.log->messages(),
                ElementsAreArray({"can't copy host names dynamic store",
                                  "can't find local host name in configuration dictionary"}));

    sources.local = "Live-Studio";
    EXPECT_EQ(configuration.localHostName(), "Live-Studio");
}

TEST_F(HostNames, LocalHostNameBehindAStepOfAnotherTypeIsAbsent) {
    writePlist(HostConfiguration::kPreferencesPlist,
               PlistValue::dictionary({{"System", PlistValue::string("not a dictionary")}}));
    // A string where the "System" dictionary should be stops the walk, and a third message follows
    // the two earlier misses.
    EXPECT_EQ(configuration.localHostName(), std::nullopt);
    EXPECT_THAT(captured.log->messages(),
                ElementsAreArray({"can't copy host names dynamic store",
                                  "can't find local host name in configuration dictionary",
                                  "can't find local host name in preferences plist"}));
}

struct HostCase {
    const char* path;
    const char* host;
};

TEST(NetworkPathHost, IsTheTextAfterTwoSlashesUpToTheNext) {
    for (const auto& c : std::vector<HostCase>{{"//MINI/Music", "MINI"},
                                               {R"(\\MINI\Music\Disc 1)", "MINI"},
                                               {R"(\/MINI\Music)", "MINI"},
                                               {"//MINI", "MINI"},
                                               {"/MINI/Music", "???"},
                                               {"//", "???"},
                                               {"///Music", "???"},
                                               {"smb://MINI/Music", "???"},
                                               {"", "???"}}) {
        EXPECT_EQ(networkPath::hostFromNetworkPath(c.path), c.host) << c.path;
    }
}

struct LocalCase {
    const char* path;
    bool local;
};

TEST_F(HostNames, NetworkPathRefersToLocalHostByAddressOrAnyNameInAnyCase) {
    sources.netbios = "MINI";
    sources.host = "studio.lan";
    sources.local = "Studio-Local";
    sources.address = "192.168.1.20";
    // Matching ignores case and checks the NetBIOS name, the host name cut at its first dot, the
    // local host name and the address. The full dotted "studio.lan" does not match, and a single
    // leading slash gives no host.
    for (const auto& c : std::vector<LocalCase>{{R"(\\mini\Music)", true},
                                                {"//mini/Music", true},
                                                {"//STUDIO/Music", true},
                                                {"//studio-local/Music", true},
                                                {"//192.168.1.20/Music", true},
                                                {"//192.168.1.21/Music", false},
                                                {"//studio.lan/Music", false},
                                                {"//other/Music", false},
                                                {"/mini/Music", false}}) {
        EXPECT_EQ(networkPath::networkPathRefersToLocalHost(c.path, names), c.local) << c.path;
    }
}

TEST_F(HostNames, NetworkPathIsBadWhenItNamesTheOldNetbiosNameExactly) {
    sources.netbios = "MINI";
    // With nothing remembered, no path counts as bad.
    EXPECT_FALSE(networkPath::networkPathRefersToBadLocalHost("//OLDMINI/Music", names))
        << "nothing remembered";
    names.setRememberedNetBiosName("OLDMINI");
    // Matching here is exact: "oldmini" does not count, and the current name "MINI" is never bad.
    for (const auto& c : std::vector<LocalCase>{{"//OLDMINI/Music", true},
                                                {R"(\\OLDMINI\Music)", true},
                                                {"//oldmini/Music", false},
                                                {"//MINI/Music", false}}) {
        EXPECT_EQ(networkPath::networkPathRefersToBadLocalHost(c.path, names), c.local) << c.path;
    }
    sources.netbios = "OLDMINI"; // not renamed after all
    // When the current name equals the remembered one, the old name no longer counts as bad.
    EXPECT_FALSE(networkPath::networkPathRefersToBadLocalHost("//OLDMINI/Music", names));
}

} // namespace
} // namespace tarvo::tool
