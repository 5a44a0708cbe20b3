/*
 * Tests the share records kept as usershare files and the sharing facade built over them.
 * SharingFixture gives each test a temporary UsershareStore, a recording command runner and
 * captured log lines, and makeConfiguration hands the facade an opener that returns that same
 * store, so records written through store() are exactly what the facade reads and removes. Other
 * tests drive the Samba reload notice with a recording runner and a sleeper that only records
 * delays, and check what UsershareStore says about its folder and about testparm's output. Many
 * expectations count exact log texts, so those texts are part of the behaviour under test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/UserDefaults.h"
#include "tests/tool/sharing/SharingFixture.h"
#include "tool/ProcessCommandRunner.h"
#include "tool/sharing/SambaReload.h"
#include "tool/sharing/TMSharingConfiguration.h"
#include "tool/sharing/UsershareFile.h"

namespace tarvo::tool {
namespace {

namespace t = tarvo::testing;
// A namespace-scope object, so it is built before any test runs and lasts until the program ends;
// every test in this file shares this one home.
const t::TempHome home; // for the facade's log files and the user defaults

// Tests put this text inside longer comments, sometimes with words before and after it, to show
// that a comment only has to contain it for the facade to treat the record as its own.
constexpr const char* kMarker = "Used by Tarvo Audiants to play music from";

class ShareRecordsTest : public ::testing::Test, public SharingFixture {
protected:
    // fetch returns a result that wraps an optional record, so this is true only when the fetch
    // worked and found something; a failed fetch and a missing record both read as absent.
    bool exists(const std::string& name) {
        auto record = store().fetch(name);
        return record && record->has_value();
    }
};

TEST_F(ShareRecordsTest, UsershareFilesRoundTripAndAreFoundInAnyCase) {
    addShare("My Music", "/srv/My Music", std::string("x ") + kMarker + " y");
    // The file is named by the lower-cased share name, and its lines come in a fixed order with
    // the original spelling kept in the sharename line.
    EXPECT_EQ(t::readFile(store().folder() / "my music"),
              "#VERSION 2\npath=/srv/My Music\ncomment=x Used by Tarvo Audiants to play music "
              "from y\nusershare_acl=S-1-1-0:R\nguest_ok=y\nsharename=My Music\n");
    // Looking up "MY MUSIC" finds the record saved as "My Music", and the name comes back in its
    // saved case.
    auto record = store().fetch("MY MUSIC");
    ASSERT_TRUE(record && *record);
    EXPECT_EQ((*record)->name, "My Music");
    EXPECT_EQ((*record)->path, "/srv/My Music");
    // Names Samba refuses, and values that would add lines, are not written.
    for (const ShareRecord& bad : {ShareRecord{"a/b", "/x", "c"}, ShareRecord{"", "/x", "c"},
                                   ShareRecord{"ok", "/x\nguest_ok=y", "c"},
                                   ShareRecord{"ok", "/x", "c\rd"}, ShareRecord{"..", "/x", "c"}}) {
        // The five records cover a slash in the name, an empty name, "..", a newline in the path
        // and a carriage return in the comment; each save must give a failing result.
        EXPECT_FALSE(store().save(bad)) << bad.name;
    }
    // A text holding only a path line gives no record.
    EXPECT_FALSE(UsershareFile::parse("path=/x\n", "x"));
}

TEST_F(ShareRecordsTest, RemoveShareTouchesOnlyRecordsWithTheMarker) {
    // "Ours" carries the marker, "Theirs" has a comment without it and "Bare" has no comment at
    // all.
    addShare("Ours", "/srv/ours", std::string("Music ") + kMarker + " this Mac");
    addShare("Theirs", "/srv/theirs", "Somebody's music");
    ASSERT_TRUE(store().save({"Bare", "/srv/bare", std::nullopt}));
    // The cache is seeded so the test can show that refusing to delete "Theirs" still drops its
    // cached path.
    TMSharingConfiguration::cachedSharePaths()["Theirs"] = "/srv/theirs";
    TMSharingConfiguration::cachedSharePaths()["Ours"] = "/srv/ours";
    auto configuration = makeConfiguration(std::nullopt);

    // A record without the marker is kept, the call answers false and the refusal is logged
    // exactly once.
    EXPECT_FALSE(configuration->removeShareWithName("Theirs"));
    EXPECT_TRUE(exists("Theirs"));
    EXPECT_EQ(log().count("Not deleting record for share name 'Theirs' because it doesn't have "
                          "our comment"),
              1u);
    EXPECT_FALSE(TMSharingConfiguration::cachedSharePaths().contains("Theirs"));
    // A record with no comment is refused just like one with a foreign comment, and an unknown
    // name answers false with its own log line.
    EXPECT_FALSE(configuration->removeShareWithName("Bare"));
    EXPECT_FALSE(configuration->removeShareWithName("Nobody"));
    EXPECT_EQ(log().count("no SharePoint record with name=Nobody"), 1u);

    // The lower-case "ours" still deletes "Ours", so removal matches names without regard to case;
    // the log line echoes the name as it was passed in.
    EXPECT_TRUE(configuration->removeShareWithName("ours"));
    EXPECT_FALSE(exists("Ours"));
    EXPECT_EQ(log().count("deleting existing record: ours (SharePoints)"), 1u);
}

TEST_F(ShareRecordsTest, RemoveAllDeletesOursAndKeepsTheRest) {
    // With an empty store, removing everything succeeds and only logs that no records came back.
    auto none = makeConfiguration(std::nullopt);
    EXPECT_TRUE(none->removeSharesWeCreated());
    EXPECT_EQ(log().count("no records returned in -[TMSharingConfiguration _currentShareNames]"),
              1u);

    addShare("Ours", "/srv/ours", kMarker);
    addShare("Theirs", "/srv/theirs", "Somebody's music");
    ASSERT_TRUE(store().save({"Bare", "/srv/bare", std::nullopt}));
    auto configuration = makeConfiguration(std::nullopt);
    // Only the marked record goes; the unmarked and comment-less ones are left in place.
    EXPECT_TRUE(configuration->removeSharesWeCreated());
    EXPECT_FALSE(exists("Ours"));
    EXPECT_TRUE(exists("Theirs"));
    EXPECT_TRUE(exists("Bare"));
    // The names stay as they were read for the life of the object.
    EXPECT_EQ(configuration->_currentShareNames(),
              (std::set<std::string>{"Bare", "Ours", "Theirs"}));
}

TEST_F(ShareRecordsTest, FolderOfAShareAndShareOfAFolder) {
    addShare("Music", "/Users/x/Music", kMarker);
    addShare("Later", "/srv/same", "a");
    addShare("Earlier", "/srv/same", "b");
    // A record with a comment but no path, so a network path that names it resolves to nothing.
    ASSERT_TRUE(store().save({"NoPath", std::nullopt, "c"}));
    auto configuration = makeConfiguration(std::nullopt);
    struct Case {
        const char* networkPath;
        std::optional<std::string> path;
    };
    // Share names match in any case, backslash and slash both separate the parts, a trailing slash
    // is dropped, and a share without a path, an unknown share or an empty text give nothing.
    const Case cases[] = {
        {"Music\\Rock\\a.mp3", "/Users/x/Music/Rock/a.mp3"},
        {"Music", "/Users/x/Music"},
        {"music/Rock/", "/Users/x/Music/Rock"},
        {"NoPath\\a", std::nullopt},
        {"Nobody\\a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(configuration->fileSystemPathForShareNamed(c.networkPath), c.path)
            << c.networkPath;
    }
    // The records come in name order here, so the last match is "Later".
    EXPECT_EQ(configuration->nameOfShareWithPath("/srv/./x/../same/"), "Later");
    EXPECT_EQ(configuration->nameOfShareWithPath("/srv/other"), std::nullopt);
    EXPECT_EQ(log().count("got shareName=Later for path=/srv/same"), 1u) << log().all();
}

TEST_F(ShareRecordsTest, AStoreThatCannotBeOpenedAnswersNoAndNil) {
    // An opener that always fails, so every call below finds no store to work with.
    auto opener = []() -> Result<std::shared_ptr<ShareRecordStore>> {
        return Error{"test", 7, "no node", {}};
    };
    TMSharingConfiguration configuration(std::nullopt, true, runner(), opener);
    // Every operation answers false or nothing instead of failing some other way.
    EXPECT_FALSE(configuration.removeShareWithName("Music"));
    EXPECT_FALSE(configuration.removeSharesWeCreated());
    EXPECT_EQ(configuration.fileSystemPathForShareNamed("Music"), std::nullopt);
    EXPECT_EQ(configuration.nameOfShareWithPath("/srv"), std::nullopt);
    // The first call answers nothing and a later call answers an empty set, so the failed read
    // leaves an empty set of names behind.
    EXPECT_EQ(configuration._currentShareNames(), std::nullopt);
    EXPECT_EQ(configuration._currentShareNames(), std::set<std::string>());
    // The opener's error description ends up in the log line, together with the method and the
    // share name given.
    EXPECT_EQ(
        log().count(
            "Error creating node in -[TMSharingConfiguration removeShareWithName:Music]: no node"),
        1u)
        << log().all();
}

TEST(SambaReload, AsksSmbcontrolAboutTheRootsConfigThenWaitsAsConfigured) {
    t::TempDir root;
    // The third argument to setenv replaces any value already set, so smbcontrol is pointed at
    // this test's root and never at the machine's smb.conf.
    setenv("TARVO_ROOT", root.path().c_str(), 1);
    RecordingCommandRunner runner;
    // One answer is queued before each notify call; this one makes smbcontrol report status 0.
    runner.answers.push_back({0, ""});
    std::vector<double> waits;
    // The sleeper only records the delay it is given, so the test takes no real time.
    auto sleeper = [&](std::chrono::duration<double> delay) { waits.push_back(delay.count()); };
    auto log = LogCapture::install();

    SambaReload::notify(runner, sleeper);
    // Only smbcontrol goes through the runner; the signal step is not among the recorded lines.
    ASSERT_EQ(runner.lines.size(), 1u);
    EXPECT_EQ(
        runner.lines[0],
        (std::vector<std::string>{"smbcontrol", "-s", (root.path() / "etc/samba/smb.conf").string(),
                                  "smbd", "reload-config"}));
    // No delay default is set yet, so a successful reload does not wait.
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(log->count("status from smbcontrol is 0"), 1u);
    // No smbd of this root runs, so the signal step finds nobody.
    EXPECT_EQ(log->count("status from killall is 1"), 1u);

    // With a positive delay default, a failing smbcontrol is followed by one wait of exactly that
    // length, with a log line before and after it.
    ASSERT_TRUE(UserDefaults::standard().set("delayAfterReloadingSamba", PlistValue::real(0.5)));
    runner.answers.push_back({1, "no smbd"});
    SambaReload::notify(runner, sleeper);
    EXPECT_EQ(waits, std::vector<double>{0.5});
    EXPECT_EQ(log->count("status from smbcontrol is 1"), 1u);
    EXPECT_EQ(log->count("waiting for Samba server to reload"), 1u);
    EXPECT_EQ(log->count("done waiting"), 1u);
    // A negative delay is not waited for, so the count of waits stays at one.
    ASSERT_TRUE(UserDefaults::standard().set("delayAfterReloadingSamba", PlistValue::integer(-1)));
    SambaReload::notify(runner, sleeper);
    EXPECT_EQ(waits.size(), 1u);
    // The user default and the environment variable outlive this test, so both are put back as
    // they were.
    ASSERT_TRUE(UserDefaults::standard().remove("delayAfterReloadingSamba"));
    unsetenv("TARVO_ROOT");
}

TEST(UsershareStore, SaysWhenSmbdWouldIgnoreTheFolder) {
    t::TempDir dir;
    // The parent gets a known mode, whatever mode TempDir created it with.
    chmod(dir.path().c_str(), 0755);
    const auto folder = dir / "usershares";
    // A folder that does not exist yet is not reported as a problem.
    EXPECT_EQ(UsershareStore::folderProblem(folder), std::nullopt);
    ASSERT_TRUE(UsershareStore(folder).save({"Music", "/srv/m", "c"}));
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // Saving the first record created the folder with the sticky bit and group write; the mask
    // keeps the permission, sticky and set-id bits.
    EXPECT_EQ(info.st_mode & 07777, 01770u);
    // The freshly created folder is reported as a problem unless the test runs with an effective
    // user id of 0.
    EXPECT_EQ(UsershareStore::folderProblem(folder).has_value(), geteuid() != 0);
    chmod(folder.c_str(), 0755);
    // Without the sticky, group-writable mode the folder is reported, and so it is when its parent
    // can be searched by nobody but the owner.
    EXPECT_TRUE(UsershareStore::folderProblem(folder));
    chmod(folder.c_str(), 01770);
    chmod(dir.path().c_str(), 0700);
    EXPECT_TRUE(UsershareStore::folderProblem(folder));
    chmod(dir.path().c_str(), 0755);
}

TEST(UsershareStore, TestparmNamesTheUsershareFolder) {
    // The test needs the real testparm program, so it is skipped where that binary cannot be run.
    if (access("/usr/bin/testparm", X_OK) != 0) {
        GTEST_SKIP() << "testparm is not installed (scripts/bootstrap installs samba)";
    }
    t::TempDir dir;
    t::writeFile(dir / "smb.conf", "[global]\n   usershare path = " + (dir / "shares").string() +
                                       "\n   workgroup = W\n");
    auto runner = ProcessCommandRunner::forTool();
    // The usershare path is read back from testparm's output for this one file; a file that does
    // not exist gives an error instead of a folder.
    auto folder = UsershareStore::usersharePath(runner, dir / "smb.conf");
    ASSERT_TRUE(folder) << folder.error().toString();
    EXPECT_EQ(*folder, dir / "shares");
    EXPECT_FALSE(UsershareStore::usersharePath(runner, dir / "missing.conf"));
}

} // namespace
} // namespace tarvo::tool
