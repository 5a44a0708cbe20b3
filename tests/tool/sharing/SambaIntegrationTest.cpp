// A real smbd on loopback: the shares the store writes appear in its list
// after "notify of new shares", and "remove all shares" takes ours away
// while a share without our marker stays.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/sharing/SambaSandbox.h"
#include "tool/ProcessCommandRunner.h"
#include "tool/sharing/UsershareStore.h"

namespace tarvo::tool {
namespace {

namespace t = tarvo::testing;

// The Tarvo share is saved with this text at the start of its comment, and the foreign share is
// saved without it. The checks below expect "remove all shares" to take away only the share with
// the marker.
constexpr const char* kMarker = "Used by Tarvo Audiants to play music from";

// One command of the real shareTool, through tarvo-admin, under `root`.
std::string admin(const std::filesystem::path& root, const std::vector<std::string>& arguments) {
    // TARVO_ROOT points the tool at the sandbox root. HOME and TMPDIR go to this call's own
    // temporary folder.
    t::TempDir dir;
    t::ProcessOptions options;
    options.socketStdio = false;
    options.stdoutPath = dir / "stdout.txt";
    options.stderrPath = dir / "stderr.txt";
    options.environment = {"HOME=" + dir.path().string(), "TMPDIR=" + dir.path().string(),
                           "TARVO_ROOT=" + root.string()};
    std::vector<std::string> argv = {t::builtProgram("tarvo-admin").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto process = t::TestProcess::start(argv, options);
    EXPECT_TRUE(process);
    // On a failed start, an empty string is returned, which no result-line check accepts.
    if (!process) {
        return {};
    }
    auto status = process->wait(std::chrono::seconds(60));
    EXPECT_TRUE(status && WIFEXITED(*status)) << t::readFile(options.stderrPath);
    return t::readFile(options.stdoutPath);
}

// Each share is matched with a tab before it and a space after it, so "TarvoMusic" does not also
// match a longer name that begins with it.
bool lists(const std::string& listing, const std::string& share) {
    return listing.find("\t" + share + " ") != std::string::npos;
}

TEST(SambaShares, SmbdSeesOurSharesComeAndGoAndForeignOnesStay) {
    if (auto reason = test::SambaSandbox::unavailableReason()) {
        GTEST_SKIP() << *reason;
    }
    test::TempRoot root;
    test::SambaSandbox samba(root.path());
    ASSERT_TRUE(samba.start()) << samba.log();

    const auto music = root.resolve("/srv/Music");
    const auto other = root.resolve("/srv/Other");
    std::filesystem::create_directories(music);
    std::filesystem::create_directories(other);

    // The store finds smbd's usershare folder through testparm, as the tool does.
    auto runner = ProcessCommandRunner::forTool();
    // The folder is found by reading the sandbox smb.conf, and must equal the folder the sandbox
    // created.
    auto folder = UsershareStore::usersharePath(runner, samba.configFile());
    ASSERT_TRUE(folder) << folder.error().toString();
    ASSERT_EQ(*folder, samba.usershareFolder());
    UsershareStore store(*folder);
    ASSERT_TRUE(store.save({"TarvoMusic", music.string(), std::string(kMarker) + " Kitchen"}));
    ASSERT_TRUE(store.save({"Holiday", other.string(), "Somebody else's pictures"}));

    EXPECT_EQ(admin(root.path(), {"notify of new shares"}), "tool result ok\n");
    std::string listing = samba.listShares();
    EXPECT_TRUE(lists(listing, "TarvoMusic")) << listing << samba.log();
    EXPECT_TRUE(lists(listing, "Holiday")) << listing;

    // "Holiday" lacks the marker, so removing it by name is refused.
    EXPECT_EQ(admin(root.path(), {"remove share", "share name=Holiday"}), "tool result fail\n");
    EXPECT_EQ(admin(root.path(), {"remove all shares"}), "tool result ok\n");
    EXPECT_EQ(admin(root.path(), {"notify of new shares"}), "tool result ok\n");
    listing = samba.listShares();
    EXPECT_FALSE(lists(listing, "TarvoMusic")) << listing;
    EXPECT_TRUE(lists(listing, "Holiday")) << listing;
    // The usershare records are files named by the lower-cased share name.
    EXPECT_TRUE(std::filesystem::exists(*folder / "holiday"));
    EXPECT_FALSE(std::filesystem::exists(*folder / "tarvomusic"));
}

TEST(SambaShares, ToolCommandsWithoutSambaAnswerAsTheProtocolSays) {
    // notify answers ok even here, while the commands that need the records, and "set logging
    // level", answer fail.
    test::TempRoot root; // no smb.conf: the records cannot be reached
    EXPECT_EQ(admin(root.path(), {"remove all shares"}), "tool result fail\n");
    EXPECT_EQ(admin(root.path(), {"remove share", "share name=Music"}), "tool result fail\n");
    EXPECT_EQ(admin(root.path(), {"notify of new shares"}), "tool result ok\n");
    EXPECT_EQ(admin(root.path(), {"set logging level", "new logging level=3"}),
              "tool result fail\n");
}

} // namespace
} // namespace tarvo::tool
