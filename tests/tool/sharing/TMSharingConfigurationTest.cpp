/*
 * Tests how the sharing facade treats smb.conf as a document: reading it with continuations and
 * include files, finding marked share stanzas, choosing unused share names, and saving. A save is
 * refused when the file changed after it was loaded, even when a replacement has the same
 * modification time, and content of exactly 24 bytes is never written. A save keeps the bytes,
 * mode and owner of unchanged text, writes a Mac OS Roman file back as UTF-8 and tells Samba to
 * reload; an append reloads and retries, giving up after nine attempts. SharingFixture gives each
 * test its own folder, store and recording runner.
 */
#include "tool/sharing/TMSharingConfiguration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/tool/sharing/SharingFixture.h"

namespace tarvo::tool {
namespace {

namespace t = tarvo::testing;
// Shared by every test in this file for the whole run.
const t::TempHome home; // for the facade's log files

// Share records carrying this text count as the facade's own.
constexpr const char* kMarker = "Used by Tarvo Audiants to play music from";

using Lines = std::vector<std::string>;

// Gives the file a modification date of its own, as a later writer would.
void touchLater(const std::filesystem::path& path, std::string text) {
    // Rewrites the file, then sets only its modification time to a fixed value, so it differs from
    // the time seen when the file was loaded.
    t::writeFile(path, text);
    // UTIME_OMIT leaves the access time as it is; the second entry is the new modification time.
    timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class DocumentTest : public ::testing::Test, public SharingFixture {
protected:
    // A configuration that loaded smb.conf, which somebody else then rewrote.
    std::unique_ptr<TMSharingConfiguration> loadedThenRewritten(const std::string& theirs) {
        // _pathContent loads the file, and that load is what a later save is compared with.
        t::writeFile(file("smb.conf"), "[global]\n   workgroup = FIRST\n");
        auto configuration = makeConfiguration(file("smb.conf"));
        EXPECT_TRUE(configuration->_pathContent());
        touchLater(file("smb.conf"), theirs);
        return configuration;
    }
};

TEST_F(DocumentTest, ReadsARealWorldFileWithIncludesAndContinuations) {
    // shares.conf has an include of its own, which is never followed: nothing is logged for it.
    t::writeFile(file("shares.conf"), "[Extra]\n   path = /srv/extra\n   include = /nowhere\n");
    t::writeFile(file("empty.conf"), "");
    const std::string main = "# Samba configuration\n"
                             "[global]\n"
                             "   workgroup = WORK\\\n"
                             "GROUP\n"
                             "   include = " +
                             file("shares.conf").string() +
                             "\n"
                             "   include = " +
                             file("empty.conf").string() +
                             "\n"
                             "   include = " +
                             file("missing.conf").string() +
                             "\n"
                             "[homes]\n"
                             "   comment = Home Directories\n";
    t::writeFile(file("smb.conf"), main);
    auto configuration = makeConfiguration(file("smb.conf"));
    // The main file gives nine logical lines, the split workgroup line joined into one and the
    // final newline giving an empty last line.
    auto lines = configuration->_lines();
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 9u);
    EXPECT_EQ((*lines)[2], "   workgroup = WORKGROUP");
    auto included = configuration->_linesFromIncludeFiles();
    ASSERT_TRUE(included);
    // Only shares.conf adds lines; the empty file and the missing one each add none and log the
    // same could-not-load line.
    EXPECT_EQ(*included, (Lines{"[Extra]", "   path = /srv/extra", "   include = /nowhere", ""}));
    auto all = configuration->_linesAll();
    ASSERT_TRUE(all);
    // All lines are the nine from smb.conf plus the four from shares.conf.
    EXPECT_EQ(all->size(), 13u);
    EXPECT_EQ(all->back(), "");
    for (const char* name : {"empty.conf", "missing.conf"}) {
        EXPECT_EQ(log().count("could not load content from " + file(name).string() +
                              " for SMB include directive"),
                  1u)
            << log().all();
    }
    EXPECT_EQ(log().count("could not load content from /nowhere for SMB include directive"), 0u);
    EXPECT_EQ(configuration->encodingUsedToReadFile(), StringEncoding::UTF8);
}

TEST_F(DocumentTest, RecordsOnlyMarkedStanzasWithAPath) {
    // Only stanzas carrying the marker and a path count, in either order; a path before any stanza
    // is ignored, the first path within a stanza wins, and a repeated stanza name takes the later
    // stanza's path.
    const std::string text = std::string("path = /before/any/stanza\n") +
                             "[Marked]\n   comment = Used by Tarvo Audiants to play music from x\n"
                             "   path = /srv/marked\n   path = /srv/ignored\n"
                             "[PathFirst]\n   PATH = /srv/first  \n   Comment = used by tarvo\n"
                             "[NoPath]\n   comment = Used by Tarvo\n"
                             "[Unmarked]\n   path = /srv/unmarked\n   comment = Music\n"
                             "[Twice]\n   comment = Used by Tarvo\n   path = /srv/one\n"
                             "[Twice]\n   path = /srv/two\n   comment = Used by Tarvo\n";
    t::writeFile(file("smb.conf"), text);
    auto shares = makeConfiguration(file("smb.conf"))->readShareInfoFromSmbDotConf();
    ASSERT_TRUE(shares);
    EXPECT_EQ(*shares,
              (std::map<std::string, std::string>{
                  {"Marked", "/srv/marked"}, {"PathFirst", "/srv/first"}, {"Twice", "/srv/two"}}));
}

TEST_F(DocumentTest, UniqueNamesCountFromTwoToNineHundredNinetyNine) {
    addShare("Other", "/srv/o", "x");
    // Only "Other" exists, so the wanted name is free and comes back as it is.
    EXPECT_EQ(makeConfiguration(std::nullopt)->_uniqueShareNameBasedOn("Music"), "Music");

    auto names = std::make_shared<MemoryShareStore>();
    auto opener = [names]() -> Result<std::shared_ptr<ShareRecordStore>> {
        return std::shared_ptr<ShareRecordStore>(names);
    };
    // Each call builds a fresh configuration, since the names are read once for the life of an
    // object.
    auto unique = [&](const std::string& wanted) {
        return TMSharingConfiguration(std::nullopt, true, runner(), opener)
            ._uniqueShareNameBasedOn(wanted);
    };
    // Names already taken count whether or not they carry the marker, so the first free one is
    // Music4.
    names->records = {{"Music", "/m", kMarker}, {"Music2", "/m", kMarker}, {"Music3", "/m", {}}};
    EXPECT_EQ(unique("Music"), "Music4");
    for (int i = 4; i <= 999; ++i) {
        names->records.push_back({"Music" + std::to_string(i), "/m", {}});
    }
    // With every number up to 999 taken there is no answer, while "Musi" is free because whole
    // names are compared, not prefixes.
    EXPECT_EQ(unique("Music"), std::nullopt);
    EXPECT_EQ(unique("Musi"), "Musi");
    // One such log line per call made above, four in all.
    EXPECT_EQ(log().count("looking for a unique name"), 4u);
}

TEST_F(DocumentTest, SavingUnchangedTextGivesTheSameBytesOwnerAndMode) {
    // The text has a continuation and UTF-8 bytes, so an unchanged save must keep both exactly.
    const std::string text = "[global]\n   workgroup = W\\\n  X\n# caf\xc3\xa9\n";
    t::writeFile(file("smb.conf"), text);
    chmod(file("smb.conf").c_str(), 0640);
    const bool root = geteuid() == 0;
    if (root) {
        // Only root can give the file another owner, so owner and group are checked only then.
        ASSERT_EQ(chown(file("smb.conf").c_str(), 1234, 5678), 0);
    }
    auto configuration = makeConfiguration(file("smb.conf"));
    auto content = configuration->_pathContent();
    ASSERT_TRUE(content);
    auto saved = configuration->_saveContent(*content);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(*saved);
    EXPECT_EQ(t::readFile(file("smb.conf")), text);
    struct stat info {};
    ASSERT_EQ(stat(file("smb.conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 5678u);
    }
    // The save told Samba, and the next save goes on from the new file.
    ASSERT_FALSE(runner().lines.empty());
    EXPECT_EQ(runner().lines.front().front(), "smbcontrol");
    // The lines are joined with newlines, so the final empty line gives the trailing newline; the
    // save works because the first save became the new point of comparison.
    auto again = configuration->_saveLines({"[global]", "   workgroup = WX", ""});
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again);
    EXPECT_EQ(t::readFile(file("smb.conf")), "[global]\n   workgroup = WX\n");
}

TEST_F(DocumentTest, SaveIsRefusedWhenTheFileChangedAfterLoading) {
    auto configuration = loadedThenRewritten("[global]\n   workgroup = SOMEBODY\n");
    // A refused save is still a successful result holding false: the other writer's text stays and
    // no command is run.
    auto saved = configuration->_saveContent("[global]\n   workgroup = MINE\n");
    ASSERT_TRUE(saved);
    EXPECT_FALSE(*saved);
    EXPECT_EQ(t::readFile(file("smb.conf")), "[global]\n   workgroup = SOMEBODY\n");
    EXPECT_TRUE(runner().lines.empty());

    // Never loaded, or gone: nothing to compare with, so nothing is written.
    t::writeFile(file("other.conf"), "[global]\n   workgroup = OTHER\n");
    // This configuration never loaded the file, so there is nothing to compare with; the text is
    // 27 bytes, so the 24-byte rule is not what refuses it.
    auto unloaded =
        makeConfiguration(file("other.conf"))->_saveContent("[global]\n   x = 1234567890\n");
    ASSERT_TRUE(unloaded);
    EXPECT_FALSE(*unloaded);
    auto missing = makeConfiguration(file("missing.conf"));
    // Loading a missing file succeeds, but the save is refused and does not create the file.
    ASSERT_TRUE(missing->_pathContent());
    auto none = missing->_saveContent("[global]\n   x = 1234567890\n");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_FALSE(std::filesystem::exists(file("missing.conf")));
}

// Another program may replace the file within one tick of the file
// system's clock, so the date alone would not show it.
TEST_F(DocumentTest, SaveIsRefusedWhenTheFileWasReplacedWithTheSameDate) {
    t::writeFile(file("smb.conf"), "[global]\n   workgroup = FIRST\n");
    auto configuration = makeConfiguration(file("smb.conf"));
    ASSERT_TRUE(configuration->_pathContent());
    struct stat loaded {};
    ASSERT_EQ(stat(file("smb.conf").c_str(), &loaded), 0);
    t::writeFile(file("theirs"), "[global]\n   workgroup = OTHER\n");
    // The replacement gets the loaded file's modification time to the nanosecond before it is
    // renamed over smb.conf.
    const timespec times[2] = {{0, UTIME_OMIT}, loaded.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file("theirs").c_str(), times, 0), 0);
    ASSERT_EQ(rename(file("theirs").c_str(), file("smb.conf").c_str()), 0);
    auto saved = configuration->_saveContent("[global]\n   workgroup = MINE\n");
    ASSERT_TRUE(saved);
    // The save is still refused, so something besides the modification time shows that the file
    // was replaced.
    EXPECT_FALSE(*saved);
    EXPECT_EQ(t::readFile(file("smb.conf")), "[global]\n   workgroup = OTHER\n");
}

TEST_F(DocumentTest, ContentOfTwentyFourBytesIsNeverWritten) {
    struct Case {
        std::string text;
        bool written;
    };
    // Exactly 24 bytes is refused with an error result and leaves the old file in place, while 25
    // bytes is written.
    const Case cases[] = {{std::string(24, 'a'), false}, {std::string(25, 'a'), true}};
    for (const auto& c : cases) {
        t::writeFile(file("smb.conf"), "[global]\n   workgroup = WORKGROUP\n");
        auto configuration = makeConfiguration(file("smb.conf"));
        ASSERT_TRUE(configuration->_pathContent());
        auto saved = configuration->_saveContent(c.text);
        EXPECT_EQ(saved.ok(), c.written) << c.text.size();
        if (!saved) {
            EXPECT_EQ(saved.error().description, "can't write length 24 to smb.conf");
        }
        EXPECT_EQ(t::readFile(file("smb.conf")) == c.text, c.written);
    }
}

TEST_F(DocumentTest, MacRomanFileIsWrittenBackAsUtf8) {
    // These bytes are not valid UTF-8, so the file is read with the next encoding in the reading
    // order.
    t::writeFile(file("smb.conf"), "[Caf\x8e]\n   comment = M\x9fsik\n");
    auto configuration = makeConfiguration(file("smb.conf"));
    auto content = configuration->_pathContent();
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, "[Caf\u00e9]\n   comment = M\u00fcsik\n");
    EXPECT_EQ(configuration->encodingUsedToReadFile(), StringEncoding::MacOSRoman);
    auto saved = configuration->_saveContent(*content);
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(t::readFile(file("smb.conf")), "[Caf\xc3\xa9]\n   comment = M\xc3\xbcsik\n");
}

TEST_F(DocumentTest, AppendReloadsAndWinsAfterSomebodyElseWrote) {
    auto configuration = loadedThenRewritten("[global]\n   workgroup = SECOND\n");
    // The append reloads the other writer's text and adds the new stanza after it, then logs one
    // successful save.
    auto appended = configuration->_appendNewContent("[Music]\n   path = /srv/music\n");
    ASSERT_TRUE(appended);
    EXPECT_TRUE(*appended);
    EXPECT_EQ(t::readFile(file("smb.conf")),
              "[global]\n   workgroup = SECOND\n[Music]\n   path = /srv/music\n");
    EXPECT_EQ(log().count("saving to " + file("smb.conf").string() + " succeeded"), 1u);
}

TEST_F(DocumentTest, AppendGivesUpAfterNineAttempts) {
    // The file never exists, so every attempt loads an empty document and every save is refused.
    auto configuration = makeConfiguration(file("missing.conf"));
    auto appended = configuration->_appendNewContent("[Music]\n   path = /srv/music\n");
    ASSERT_TRUE(appended);
    EXPECT_FALSE(*appended);
    const std::string loaded =
        "loaded from " + file("missing.conf").string() + ": 1 lines, 0 characters, 0 bytes";
    // One empty load line per attempt, nine in all, then a single failure line.
    EXPECT_EQ(log().count(loaded), 9u) << log().all();
    EXPECT_EQ(log().count("saving to " + file("missing.conf").string() + " failed"), 1u);
}

TEST_F(DocumentTest, ShortFileIsOnlyLoggedAtCreation) {
    t::writeFile(file("short.conf"), "[global]\n");
    auto configuration = makeConfiguration(file("short.conf"));
    // A nine-byte file is logged as short when the configuration is made, at info level.
    EXPECT_EQ(
        log().levelOf("length of " + file("short.conf").string() + " is suspiciously short -- 9"),
        support::TRLogger::kInfo);
    auto lines = configuration->_lines();
    ASSERT_TRUE(lines);
    // The final newline gives a second, empty line.
    EXPECT_EQ(*lines, (Lines{"[global]", ""}));
}

TEST_F(DocumentTest, SambaLoggingLevelIsNeverChanged) {
    auto configuration = makeConfiguration(std::nullopt);
    // Setting a level is refused and the level read back stays 0, although a logging line is still
    // recognised.
    EXPECT_FALSE(configuration->setSambaLoggingLevel(3));
    EXPECT_EQ(configuration->sambaLoggingLevel(), 0);
    EXPECT_TRUE(TMSharingConfiguration::_lineIsLoggingLine("log level = 10"));
}

} // namespace
} // namespace tarvo::tool
