// Folder listings served by a real daemon over loopback.

#include <algorithm>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/server/ShareServerHarness.h"

namespace tarvo::test {
namespace {

constexpr const char* kEmptyListing = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                      "<readdir>\n"
                                      "</readdir>\n";

// The names between the tags of a listing's entries, as written.
std::set<std::string> listedNames(const std::string& document) {
    std::set<std::string> names;
    for (const std::string& line : listingEntries(document)) {
        const std::size_t open = line.find('>');
        const std::size_t close = line.rfind("</");
        names.insert(line.substr(open + 1, close - open - 1));
    }
    return names;
}

class ShareListing : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    std::string listing(const std::string& uri) {
        const auto response = server.get(uri);
        EXPECT_TRUE(response);
        if (!response) {
            return {};
        }
        EXPECT_EQ(response->status, 200) << uri;
        EXPECT_FALSE(response->truncated) << uri;
        return response->body;
    }

    ShareServerHarness server;
};

TEST_F(ShareListing, AnEmptyFolderHasTheOpeningAndClosingLinesAndTheTwoHeaders) {
    const auto folder = server.music() / "empty";
    std::filesystem::create_directory(folder);
    setModificationTime(folder, 1700000000);
    const auto response = server.get("/Music/empty");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, kEmptyListing);
    EXPECT_EQ(response->header("content-type"), "application/xml; listing");
    EXPECT_EQ(response->header("last-modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(response->header("transfer-encoding"), "chunked");
    EXPECT_EQ(response->header("content-length"), "");
}

TEST_F(ShareListing, ListsSubfoldersAndThePlayersFilesOnly) {
    const auto folder = server.music() / "mixed";
    const std::vector<std::string> accepted = {
        "Song.MP3",
        "folder.jpg",
        "FOLDER.GIF",
        "iTunes Music Library.xml",
        "itunes library.XML",
        ".hidden.mp3",
        "AlbumArt_{01234567-89AB-CDEF-0123-456789ABCDEF}_Large.jpg",
        "x.aa",
        "x.AAC",
        "x.adts",
        "x.aif",
        "x.aiff",
        "x.flac",
        "x.m4a",
        "x.m4b",
        "x.m4p",
        "x.mp4",
        "x.ogg",
        "x.wav",
        "x.wma",
        "x.asx",
        "x.wax",
        "x.wmx",
        "x.m3u",
        "x.pls",
        "x.wpl",
    };
    const std::vector<std::string> refused = {
        "notes.txt",
        "Cover.jpg",
        "noext",
        "song.mp3.txt",
        ".hidden.txt",
        "song.",
        "mp3",
        // The artwork rule compares letter case; jpg is no media extension.
        "albumart_{01234567-89ab-cdef-0123-456789abcdef}_large.jpg",
        "AlbumArt_{0123}_Large.jpg",
    };
    for (const auto& name : accepted) {
        writeFile(folder / name, "x");
    }
    for (const auto& name : refused) {
        writeFile(folder / name, "x");
    }
    std::filesystem::create_directory(folder / "Live");
    std::filesystem::create_directory(folder / ".hiddenDir");
    std::filesystem::create_symlink(folder / "Song.MP3", folder / "link.mp3");
    std::filesystem::create_symlink(folder / "Live", folder / "linkdir");
    ASSERT_EQ(mkfifo((folder / "pipe.mp3").c_str(), 0600), 0);

    std::set<std::string> expected(accepted.begin(), accepted.end());
    expected.insert("Live");
    expected.insert(".hiddenDir");
    EXPECT_EQ(listedNames(listing("/Music/mixed/")), expected);
}

TEST_F(ShareListing, WritesTimesSizesAndEscapedNames) {
    const auto folder = server.music() / "lines";
    writeFile(folder / "Track.mp3", std::string(12345, 't'));
    writeFile(folder / "Empty.mp3", "");
    std::filesystem::create_directory(folder / "Live");
    writeFile(folder / "R&B <1> \"q\" 'a'.mp3", "r");
    setModificationTime(folder / "Track.mp3", 1700000000);
    setModificationTime(folder / "Empty.mp3", 1700000001);
    setModificationTime(folder / "Live", 1700000002);
    setModificationTime(folder / "R&B <1> \"q\" 'a'.mp3", 0);

    auto entries = listingEntries(listing("/Music/lines"));
    std::sort(entries.begin(), entries.end());
    const std::vector<std::string> expected = {
        "<dir mod=\"1700000002\">Live</dir>",
        "<file mod=\"0\" size=\"1\">R&amp;B &lt;1&gt; &quot;q&quot; &apos;a&apos;.mp3</file>",
        "<file mod=\"1700000000\" size=\"12345\">Track.mp3</file>",
        "<file mod=\"1700000001\" size=\"0\">Empty.mp3</file>",
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(ShareListing, ResumesAfterTheEntryOfExactlyTheGivenName) {
    const auto folder = server.music() / "resume";
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}) {
        writeFile(folder / name, name);
    }
    const auto all = listingEntries(listing("/Music/resume"));
    ASSERT_EQ(all.size(), 5u);
    const auto names = [&] {
        std::vector<std::string> result;
        for (const auto& line : all) {
            result.push_back(line.substr(line.find('>') + 1, 5));
        }
        return result;
    }();

    EXPECT_EQ(listingEntries(listing("/Music/resume?after=" + names[1])),
              std::vector<std::string>(all.begin() + 2, all.end()));
    // After the last entry, after a name in another letter case, after a
    // name that is not there, or after an empty name: no entries at all.
    std::string upper = names[1];
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    for (const std::string& after : {names[4], upper, std::string("zzz.mp3"), std::string()}) {
        SCOPED_TRACE(after);
        EXPECT_EQ(listing("/Music/resume?after=" + after), kEmptyListing);
    }
    // A value that does not decode matches no name either.
    EXPECT_EQ(listing("/Music/resume?after=%ff"), kEmptyListing);
}

TEST_F(ShareListing, NamesWithReservedAndNonASCIICharactersAreListedAndServed) {
    const auto folder = server.music() / "names";
    struct Named {
        std::string name;
        std::string listed;
        std::string uri;
    };
    const std::vector<Named> files = {
        {"100%.mp3", "100%.mp3", "/Music/names/100%25.mp3"},
        {"#1.mp3", "#1.mp3", "/Music/names/%231.mp3"},
        {"why?.mp3", "why?.mp3", "/Music/names/why%3F.mp3"},
        {"a&b.mp3", "a&amp;b.mp3", "/Music/names/a&b.mp3"},
        {"<x>.mp3", "&lt;x&gt;.mp3", "/Music/names/%3Cx%3E.mp3"},
        {"[live].mp3", "[live].mp3", "/Music/names/%5Blive%5D.mp3"},
        {"Caf\xC3\xA9.mp3", "Caf\xC3\xA9.mp3", "/Music/names/Caf%C3%A9.mp3"},
        {"Cafe\xCC\x81.mp3", "Cafe\xCC\x81.mp3", "/Music/names/Cafe%CC%81.mp3"},
    };
    std::set<std::string> expected;
    for (const Named& file : files) {
        writeFile(folder / file.name, "contents of " + file.name);
        expected.insert(file.listed);
    }
    const std::string document = listing("/Music/names/");
    EXPECT_EQ(listedNames(document), expected);

    for (const Named& file : files) {
        SCOPED_TRACE(file.uri);
        const auto response = server.get(file.uri);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "contents of " + file.name);
    }

    // Resuming names the entry in the form it has on disk.
    const auto all = listingEntries(document);
    for (const auto& [after, name] :
         {std::pair<std::string, std::string>{"a%26b.mp3", "a&amp;b.mp3"},
          {"Cafe%CC%81.mp3", "Cafe\xCC\x81.mp3"},
          {"Caf%C3%A9.mp3", "Caf\xC3\xA9.mp3"}}) {
        SCOPED_TRACE(after);
        const auto at = std::find_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.find(">" + name + "<") != std::string::npos;
        });
        ASSERT_NE(at, all.end());
        EXPECT_EQ(listingEntries(listing("/Music/names/?after=" + after)),
                  std::vector<std::string>(at + 1, all.end()));
    }
}

} // namespace
} // namespace tarvo::test
