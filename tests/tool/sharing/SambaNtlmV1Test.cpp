/*
 * Tests SambaNtlmV1 at three levels. First come the pure text rewrites: permittedContent sets
 * "ntlm auth = ntlmv1-permitted" in [global] and writes a marker line that records the earlier
 * value, and restoredContent uses that marker to put the earlier value back. Next, permit and
 * restore run on a real file, checked with testparm and by counting reloads on the fixture's
 * runner. Last, apply runs on the smb.conf under TARVO_ROOT. A rewrite that changes nothing gives
 * nullopt and leads to no reload.
 */
#include "tool/sharing/SambaNtlmV1.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/tool/sharing/SharingFixture.h"
#include "tool/ProcessCommandRunner.h"

namespace tarvo::tool {
namespace {

namespace t = tarvo::testing;
const t::TempHome home; // for the facade's log files

// The earlier value, or "(none)", follows this text on the same line.
const std::string kMarkerLine = "   # ntlm auth set by Tarvo; earlier value: ";

TEST(SambaNtlmV1, PermitsAndRestoresInTheGlobalStanzaOnly) {
    struct Case {
        const char* name;
        std::string before;
        std::optional<std::string> permitted; // nothing: left alone
        std::optional<std::string> restored;  // nothing: the text before
    };
    // In the first case, the earlier line is replaced in place by the marker and the new setting.
    // In the second, the [Global] header matches despite its case, the pair goes right after the
    // header, and the "ntlm auth" under [Music] is left alone.
    const Case cases[] = {
        {"an earlier value is kept in the marker",
         "[global]\n   workgroup = W\n   ntlm auth = ntlmv2-only\n[Music]\n   path = /m\n",
         "[global]\n   workgroup = W\n" + kMarkerLine +
             "ntlmv2-only\n   ntlm auth = ntlmv1-permitted\n[Music]\n   path = /m\n",
         std::nullopt},
        {"no earlier value: placed after the header",
         "# top\n[Global]\n   workgroup = W\n[Music]\n   ntlm auth = no\n",
         "# top\n[Global]\n" + kMarkerLine +
             "(none)\n   ntlm auth = ntlmv1-permitted\n   workgroup = W\n[Music]\n   ntlm auth = "
             "no\n",
         std::nullopt},
        {"a continued setting, and the last one wins",
         "[global]\n NTLM_auth = no\n\tntlm auth = \\\n  disabled\n   x = 1\n",
         "[global]\n" + kMarkerLine + "disabled\n   ntlm auth = ntlmv1-permitted\n   x = 1\n",
         "[global]\n   ntlm auth = disabled\n   x = 1\n"},
        {"no [global] stanza", "[Music]\n   path = /m\n",
         "[global]\n" + kMarkerLine +
             "(none)\n   ntlm auth = ntlmv1-permitted\n[Music]\n   path = /m\n",
         "[global]\n[Music]\n   path = /m\n"},
        {"already permitted by somebody else", "[global]\n   ntlm auth = yes\n", std::nullopt,
         std::nullopt},
        {"already ours", "[global]\n" + kMarkerLine + "(none)\n   ntlm auth = ntlmv1-permitted\n",
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restoring what was permitted must give c.restored, or the original text when that is
        // empty.
        auto permitted = SambaNtlmV1::permittedContent(c.before);
        EXPECT_EQ(permitted, c.permitted);
        if (permitted) {
            EXPECT_EQ(SambaNtlmV1::restoredContent(*permitted), c.restored.value_or(c.before));
        }
    }
    // Without the marker there is nothing to restore to, even though the value is the permitted
    // one.
    EXPECT_EQ(SambaNtlmV1::restoredContent("[global]\n   ntlm auth = ntlmv1-permitted\n"),
              std::nullopt);
}

// testparm reads back what the switch wrote, and a switch that did not
// change anything leaves the file alone.
TEST(SambaNtlmV1, TestparmSeesTheSwitch) {
    if (access("/usr/bin/testparm", X_OK) != 0) {
        GTEST_SKIP() << "testparm is not installed (scripts/bootstrap installs samba)";
    }
    SharingFixture fixture;
    const auto conf = fixture.file("smb.conf");
    const std::string original =
        "[global]\n   workgroup = WORKGROUP\n   ntlm auth = mschapv2-and-ntlmv2-only\n";
    t::writeFile(conf, original);
    // The mode is set so the check near the end can prove that both rewrites keep it.
    chmod(conf.c_str(), 0600);
    auto runner = ProcessCommandRunner::forTool();
    // Gives the last non-empty line of testparm's output. When there is no newline, rfind's npos
    // plus one wraps to 0 and the whole text is kept.
    auto ntlmAuth = [&] {
        auto outcome = runner.run({"testparm", "-s", "--parameter-name=ntlm auth", conf.string()});
        EXPECT_TRUE(outcome && outcome->status == 0);
        std::string output = outcome ? outcome->output : "";
        while (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        return output.substr(output.rfind('\n') + 1);
    };
    ASSERT_EQ(ntlmAuth(), "mschapv2-and-ntlmv2-only");

    auto configuration = fixture.makeConfiguration(conf);
    auto on = SambaNtlmV1::permit(*configuration);
    ASSERT_TRUE(on && *on);
    EXPECT_EQ(ntlmAuth(), "ntlmv1-permitted");
    // Permitting again succeeds but changes nothing, so it adds no second reload.
    auto again = SambaNtlmV1::permit(*fixture.makeConfiguration(conf));
    ASSERT_TRUE(again && *again);
    // One reload for the one change.
    EXPECT_EQ(fixture.runner().lines.size(), 1u);

    // Restoring gives back the original bytes and mode and costs one more reload.
    auto off = SambaNtlmV1::restore(*fixture.makeConfiguration(conf));
    ASSERT_TRUE(off && *off);
    EXPECT_EQ(ntlmAuth(), "mschapv2-and-ntlmv2-only");
    EXPECT_EQ(t::readFile(conf), original);
    struct stat info {};
    ASSERT_EQ(stat(conf.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(fixture.runner().lines.size(), 2u);

    // A missing file is a success that did nothing: the outer value is present and the inner one
    // is false.
    auto missing = SambaNtlmV1::permit(*fixture.makeConfiguration(fixture.file("none.conf")));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

// The step the NTLMv1 commands take: the machine's smb.conf under the root.
TEST(SambaNtlmV1, AppliesToTheMachinesSmbConf) {
    t::TempDir root;
    // apply finds smb.conf at etc/samba/smb.conf under TARVO_ROOT, so it answers false until that
    // file exists.
    setenv("TARVO_ROOT", root.path().c_str(), 1);
    RecordingCommandRunner runner;
    EXPECT_FALSE(SambaNtlmV1::apply(true, runner));
    const auto conf = root / "etc/samba/smb.conf";
    std::filesystem::create_directories(conf.parent_path());
    t::writeFile(conf, "[global]\n   workgroup = WORKGROUP\n");
    EXPECT_TRUE(SambaNtlmV1::apply(true, runner));
    EXPECT_EQ(t::readFile(conf), "[global]\n" + kMarkerLine +
                                     "(none)\n   ntlm auth = ntlmv1-permitted\n   workgroup = "
                                     "WORKGROUP\n");
    EXPECT_TRUE(SambaNtlmV1::apply(false, runner));
    EXPECT_EQ(t::readFile(conf), "[global]\n   workgroup = WORKGROUP\n");
    // A second restore changes nothing, so only two commands are recorded in all; the third
    // element of the first one is the conf path.
    EXPECT_TRUE(SambaNtlmV1::apply(false, runner));
    ASSERT_EQ(runner.lines.size(), 2u);
    EXPECT_EQ(runner.lines[0][2], conf.string());
    unsetenv("TARVO_ROOT");
}

} // namespace
} // namespace tarvo::tool
