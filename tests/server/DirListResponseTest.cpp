// The listing response on real folders, in process: the document piece by
// piece, the resume point, the headers, the abort paths and the name rules.

#include "server/DirListResponse.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "http/OpenFileCache.h"
#include "tests/server/ShareServerHarness.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo {
namespace {

using test::setModificationTime;
using test::writeFile;

// Every listing starts with these two lines; tests compare all[0] + all[1] against it.
constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<readdir>\n";
// The closing line is the last thing a listing hands out; after a piece filled exactly to
// kMaxPieceSize, it comes alone in the next read.
constexpr std::string_view kEnd = "</readdir>\n";

// Counts aborts so tests can see when a response gives up; data notifications are ignored because
// the tests pull data with readDataOfLength themselves.
class AbortCounter : public HTTPResponseDelegate {
public:
    void responseHasAvailableData(HTTPResponse& /*sender*/) override {}
    void responseDidAbort(HTTPResponse& /*sender*/) override { ++aborts; }
    int aborts = 0;
};

class DirListResponseTest : public testing::Test {
protected:
    // The default std::nullopt lists every entry, whereas a StartAfter holding an empty
    // std::optional<std::string> is a different value that lists none (see the resume test).
    std::shared_ptr<DirListResponse>
    listing(const std::filesystem::path& path,
            DirListResponse::StartAfter startAfter = std::nullopt) {
        return DirListResponse::create(path.string(), std::move(startAfter), delegate);
    }

    // Every piece the response hands out for reads of at most `length`
    // bytes, until it is done (bounded).
    static std::vector<std::string> pieces(DirListResponse& response, std::size_t length) {
        std::vector<std::string> result;
        // Capped at 100000 reads so a response that never finishes cannot hang the test; an empty
        // read also stops the loop, which is how an abort shows.
        for (int i = 0; i < 100000 && !response.isDone(); ++i) {
            const auto data = response.readDataOfLength(length);
            if (data.empty()) {
                break;
            }
            result.emplace_back(data.text());
        }
        return result;
    }

    static std::string join(const std::vector<std::string>& parts) {
        std::string all;
        for (const auto& part : parts) {
            all += part;
        }
        return all;
    }

    // The document's lines, each with its newline.
    static std::vector<std::string> lines(const std::string& document) {
        std::vector<std::string> result;
        std::size_t start = 0;
        // Each line keeps its newline; text left after the last newline makes `start` fall short
        // of the size and fails the check below.
        for (std::size_t end = document.find('\n'); end != std::string::npos;
             start = end + 1, end = document.find('\n', start)) {
            result.push_back(document.substr(start, end + 1 - start));
        }
        EXPECT_EQ(start, document.size()) << "a line without its newline";
        return result;
    }

    std::filesystem::path folder() const { return root.path() / "folder"; }

    test::TempRoot root;
    // A fresh delegate for each test, so every abort count starts at zero.
    std::shared_ptr<AbortCounter> delegate = std::make_shared<AbortCounter>();
};

TEST_F(DirListResponseTest, HandsOutTheHeadTheEntriesAndTheEndInOneRead) {
    writeFile(folder() / "Song.mp3", "abc");
    std::filesystem::create_directory(folder() / "Live");
    setModificationTime(folder() / "Song.mp3", 1700000000);
    setModificationTime(folder() / "Live", 1700000001);
    const auto response = listing(folder());
    ASSERT_TRUE(response);

    // A 1 MiB read is larger than this document, so the whole listing arrives as one piece.
    const auto parts = pieces(*response, 1 << 20);
    ASSERT_EQ(parts.size(), 1u);
    const auto all = lines(parts[0]);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0] + all[1], kHead);
    std::vector<std::string> entries = {all[2], all[3]};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries[0], "<dir mod=\"1700000001\">Live</dir>\n");
    EXPECT_EQ(entries[1], "<file mod=\"1700000000\" size=\"3\">Song.mp3</file>\n");
    EXPECT_EQ(all[4], kEnd);
    EXPECT_TRUE(response->isDone());
    EXPECT_EQ(delegate->aborts, 0);

    // Asked again after the end, it aborts and gives nothing.
    EXPECT_TRUE(response->readDataOfLength(100).empty());
    EXPECT_TRUE(response->isAborted());
    EXPECT_EQ(delegate->aborts, 1);
}

TEST_F(DirListResponseTest, ShortReadsSplitLinesAndTheEndIsDeliveredInFull) {
    for (const char* name : {"one.mp3", "two.flac", "three & four.m4a"}) {
        writeFile(folder() / name, name);
    }
    std::string whole;
    {
        const auto response = listing(folder());
        ASSERT_TRUE(response);
        whole = join(pieces(*response, 1 << 20));
    }
    const auto response = listing(folder());
    ASSERT_TRUE(response);
    std::string rebuilt;
    // Reads of 7 bytes cut lines and entities anywhere; each read must be non-empty and at most 7
    // bytes long.
    for (int i = 0; i < 10000 && !response->isDone(); ++i) {
        const auto data = response->readDataOfLength(7);
        ASSERT_FALSE(data.empty());
        EXPECT_LE(data.size(), 7u);
        rebuilt += data.text();
        // Done only once the last byte of the closing line is out.
        EXPECT_EQ(response->isDone(), rebuilt.size() == whole.size());
    }
    EXPECT_EQ(rebuilt, whole);
    EXPECT_TRUE(whole.ends_with(kEnd));
    // The '&' in the name comes out as "&amp;".
    EXPECT_NE(whole.find(">three &amp; four.m4a</file>"), std::string::npos);
}

TEST_F(DirListResponseTest, ALargeFolderComesInBoundedPiecesOfWholeLines) {
    constexpr int kEntries = 3000;
    for (int i = 0; i < kEntries; ++i) {
        // Every name holds all four of &, ", < and >, so escaping makes each line longer than its
        // name.
        writeFile(folder() / fmt::format("Track {:04} - Band & \"Friends\" <live>.flac", i), "x");
    }
    std::string whole;
    {
        const auto response = listing(folder());
        ASSERT_TRUE(response);
        const auto parts = pieces(*response, 1 << 20);
        ASSERT_GT(parts.size(), 1u);
        for (const auto& part : parts) {
            // A piece may run up to 200 bytes past kMaxPieceSize, more than one of these lines,
            // and must end on a newline, so lines are never split across pieces here.
            EXPECT_LE(part.size(), DirListResponse::kMaxPieceSize + 200);
            EXPECT_TRUE(part.ends_with('\n'));
        }
        whole = join(parts);
    }
    const auto all = lines(whole);
    // That is two head lines, one line per entry and the closing line.
    ASSERT_EQ(all.size(), kEntries + 3u);
    EXPECT_EQ(all[0] + all[1], kHead);
    EXPECT_EQ(all.back(), kEnd);
    std::set<std::string> names;
    for (std::size_t i = 2; i + 1 < all.size(); ++i) {
        // The name is the text between the first '>' and the last "</", still in its escaped form.
        const std::size_t open = all[i].find('>') + 1;
        names.insert(all[i].substr(open, all[i].rfind("</") - open));
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kEntries));
    EXPECT_TRUE(names.contains("Track 0042 - Band &amp; &quot;Friends&quot; &lt;live&gt;.flac"));

    // Reads of a size that cuts lines (and their entities) anywhere give the
    // same document.
    const auto response = listing(folder());
    ASSERT_TRUE(response);
    // 997-byte reads do not line up with line boundaries, yet joined they must give the same
    // bytes.
    EXPECT_EQ(join(pieces(*response, 997)), whole);
}

TEST_F(DirListResponseTest, EntriesFillingAPieceExactlyLeaveTheEndForTheNextRead) {
    const std::string prefix = "<file mod=\"1700000000\" size=\"1\">";
    const std::string suffix = "</file>\n";
    const std::size_t room = DirListResponse::kMaxPieceSize - kHead.size();
    const std::size_t nameLength = 100;
    // Each line is 32 + 100 + 8 = 140 bytes: `count` whole lines fit after the head, and the
    // `extra` bytes left over are absorbed by the last name.
    const std::size_t lineLength = prefix.size() + nameLength + suffix.size();
    const std::size_t count = room / lineLength;
    const std::size_t extra = room % lineLength;
    for (const std::size_t shortBy : {std::size_t{0}, std::size_t{1}}) {
        std::filesystem::remove_all(folder());
        for (std::size_t i = 0; i < count; ++i) {
            // With shortBy 0, the head and entries fill exactly kMaxPieceSize; with shortBy 1, one
            // byte is left free.
            const std::size_t length = nameLength + (i + 1 == count ? extra - shortBy : 0);
            auto name = fmt::format("{:05}", i);
            // A five-digit index, padded with 'n' and followed by ".mp3", keeps the names unique
            // at the wanted length.
            name += std::string(length - name.size() - 4, 'n') + ".mp3";
            writeFile(folder() / name, "x");
            // A fixed date gives every line the same ten-digit mod value, so all line lengths are
            // as computed.
            setModificationTime(folder() / name, 1700000000);
        }
        const auto response = listing(folder());
        ASSERT_TRUE(response);
        const auto parts = pieces(*response, 1 << 20);
        if (shortBy == 0) {
            ASSERT_EQ(parts.size(), 2u);
            // A piece that is exactly full leaves the closing line for the next read.
            EXPECT_EQ(parts[0].size(), DirListResponse::kMaxPieceSize);
            EXPECT_EQ(parts[1], kEnd);
        } else {
            ASSERT_EQ(parts.size(), 1u);
            // One free byte is enough for the closing line to be appended, even though the piece
            // then runs past the limit.
            EXPECT_EQ(parts[0].size(), DirListResponse::kMaxPieceSize - 1 + kEnd.size());
        }
        EXPECT_TRUE(response->isDone());
    }
}

TEST_F(DirListResponseTest, AnEmptyFolderGivesTheHeadAndTheEnd) {
    std::filesystem::create_directory(folder());
    const auto response = listing(folder());
    ASSERT_TRUE(response);
    EXPECT_EQ(join(pieces(*response, 1 << 20)), std::string(kHead) + std::string(kEnd));
}

TEST_F(DirListResponseTest, ResumesOnlyAfterAnEntryOfExactlyThatName) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
        writeFile(folder() / name, name);
    }
    const auto full = listing(folder());
    ASSERT_TRUE(full);
    const auto all = lines(join(pieces(*full, 1 << 20)));
    ASSERT_EQ(all.size(), 7u);
    // The 5-character name of the second entry in enumeration order (all[3]).
    const std::string second = all[3].substr(all[3].find('>') + 1, 5);

    const auto resumed = listing(folder(), std::optional<std::string>(second));
    ASSERT_TRUE(resumed);
    // Resuming yields the head, the entries after that name in the same order, and the end.
    EXPECT_EQ(lines(join(pieces(*resumed, 1 << 20))),
              (std::vector<std::string>{all[0], all[1], all[4], all[5], all[6]}));

    // The match is case-sensitive: a differently cased name, an unknown name and an empty name
    // each give no entries rather than the full list.
    std::string upper = second;
    upper[0] = static_cast<char>(std::toupper(upper[0]));
    for (const DirListResponse::StartAfter& startAfter :
         {DirListResponse::StartAfter(upper), DirListResponse::StartAfter("missing.mp3"),
          DirListResponse::StartAfter(std::optional<std::string>())}) {
        const auto response = listing(folder(), startAfter);
        ASSERT_TRUE(response);
        EXPECT_EQ(join(pieces(*response, 1 << 20)), std::string(kHead) + std::string(kEnd));
    }
}

TEST_F(DirListResponseTest, LeavesOutLinksOtherFilesAndNamesThatAreNotUTF8) {
    writeFile(folder() / "ok.mp3", "x");
    // A byte of 0xFF never occurs in valid UTF-8, so this name must be left out.
    writeFile(folder() / "\xff\xfe.mp3", "x");
    std::filesystem::create_symlink(folder() / "ok.mp3", folder() / "link.mp3");
    std::filesystem::create_directory(folder() / "sub");
    std::filesystem::create_directory_symlink(folder() / "sub", folder() / "subLink");
    std::filesystem::create_symlink(folder() / "nowhere", folder() / "dangling.mp3");
    const auto response = listing(folder());
    ASSERT_TRUE(response);
    const auto all = lines(join(pieces(*response, 1 << 20)));
    // Only "ok.mp3" and "sub" remain; the bad name, the file link, the folder link and the
    // dangling link are dropped.
    ASSERT_EQ(all.size(), 5u);
    std::vector<std::string> entries(all.begin() + 2, all.end() - 1);
    std::sort(entries.begin(), entries.end());
    EXPECT_NE(entries[0].find(">sub</dir>"), std::string::npos);
    EXPECT_NE(entries[1].find(">ok.mp3</file>"), std::string::npos);
}

TEST_F(DirListResponseTest, ReportsItsHeadersAndCannotSeek) {
    std::filesystem::create_directory(folder());
    setModificationTime(folder(), 1796713140);
    const auto response = listing(folder());
    ASSERT_TRUE(response);
    // Last-Modified comes from the folder's own modification time, written as an HTTP date in GMT.
    const HTTPHeaderMap expected = {{"Content-Type", "application/xml; listing"},
                                    {"Last-Modified", "Tue, 08 Dec 2026 06:59:00 GMT"}};
    EXPECT_EQ(response->httpHeaders(), expected);
    // The length is not known ahead, so the response is chunked with a content length of 0;
    // setOffset is ignored, and reading still starts at the head.
    EXPECT_TRUE(response->isChunked());
    EXPECT_EQ(response->contentLength(), 0u);
    response->setOffset(10);
    EXPECT_EQ(response->offset(), 0u);
    EXPECT_EQ(response->readDataOfLength(1 << 20).text(), std::string(kHead) + std::string(kEnd));
}

TEST_F(DirListResponseTest, NoPathOrNoAttributesGivesNoResponse) {
    // Both a null path and a path with no attributes make the factory return no response.
    EXPECT_FALSE(DirListResponse::create(std::nullopt, std::nullopt, delegate));
    EXPECT_FALSE(listing(root.path() / "missing"));
}

TEST_F(DirListResponseTest, AFolderThatCannotBeEnumeratedAbortsAfterTheHead) {
    // A plain file has attributes, so creation succeeds, but it cannot be enumerated. The first
    // read gives just the head, the second aborts once and gives nothing, and the response never
    // counts as done.
    writeFile(root.path() / "plain.mp3", "not a folder");
    const auto response = listing(root.path() / "plain.mp3");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->readDataOfLength(1 << 20).text(), kHead);
    EXPECT_EQ(delegate->aborts, 0);
    EXPECT_TRUE(response->readDataOfLength(1 << 20).empty());
    EXPECT_EQ(delegate->aborts, 1);
    EXPECT_FALSE(response->isDone());
}

// A named change applied to the listed folder between listings; the name also becomes the test
// name.
struct ListingChange {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> change;
};

// The folder of each case: a song, a subfolder with an entry, a file that
// has a second name elsewhere, all with old dates.
void makeListedFolder(const std::filesystem::path& folder) {
    writeFile(folder / "a.mp3", "abc");
    writeFile(folder / "Live" / "b.mp3", "b");
    // "c" lives outside the listed folder; one case hard-links it in as "c.mp3", giving it a
    // second name.
    writeFile(folder.parent_path() / "elsewhere" / "c", "c");
    for (const auto& path : {folder / "a.mp3", folder / "Live" / "b.mp3", folder / "Live"}) {
        setModificationTime(path, 1700000000);
    }
}

// Each change must alter some listed line (name, size, mod or presence). Adding an entry under
// "Live" shows through the subfolder's changed date.
const ListingChange kListingChanges[] = {
    {"a file added", [](const auto& folder) { writeFile(folder / "new.mp3", "n"); }},
    {"a file rewritten", [](const auto& folder) { writeFile(folder / "a.mp3", "longer"); }},
    {"a file's date set",
     [](const auto& folder) { setModificationTime(folder / "a.mp3", 1600000000); }},
    {"a file removed", [](const auto& folder) { std::filesystem::remove(folder / "a.mp3"); }},
    {"a file renamed",
     [](const auto& folder) { std::filesystem::rename(folder / "a.mp3", folder / "z.mp3"); }},
    {"an entry added in a subfolder",
     [](const auto& folder) { writeFile(folder / "Live" / "new.mp3", "n"); }},
    {"a subfolder's date set",
     [](const auto& folder) { setModificationTime(folder / "Live", 1600000000); }},
    {"the folder replaced",
     [](const auto& folder) {
         // The same path now names a different folder, so a listing kept under that path string
         // would be stale.
         std::filesystem::rename(folder, folder.parent_path() / "old");
         writeFile(folder / "other.mp3", "o");
     }},
    {"a file written through another name",
     [](const auto& folder) { writeFile(folder.parent_path() / "elsewhere" / "c", "longer"); }},
};

class DirListResponseKept : public DirListResponseTest,
                            public testing::WithParamInterface<ListingChange> {
protected:
    // Sorting makes the comparison independent of enumeration order.
    std::vector<std::string> sortedLines(const std::filesystem::path& path) {
        const auto response = listing(path);
        EXPECT_TRUE(response);
        auto all = response ? lines(join(pieces(*response, 1 << 20))) : std::vector<std::string>{};
        std::sort(all.begin(), all.end());
        return all;
    }
};

TEST_P(DirListResponseKept, IsNeverHandedOutStale) {
    const auto folder = root.path() / "case" / "folder";
    makeListedFolder(folder);
    if (std::string_view(GetParam().name) == "a file written through another name") {
        std::filesystem::create_hard_link(folder.parent_path() / "elsewhere" / "c",
                                          folder / "c.mp3");
    }
    // Cleared so that the first listing is read from the folder and may be recorded.
    OpenFileCache::shared().clear();
    const auto before = sortedLines(folder);
    // A second name keeps the listing from being kept; otherwise it is.
    EXPECT_EQ(OpenFileCache::shared().listing(folder.string()) == nullptr,
              std::string_view(GetParam().name) == "a file written through another name");
    // The second listing may come from what was kept and must equal the first.
    EXPECT_EQ(sortedLines(folder), before);

    GetParam().change(folder);
    const auto after = sortedLines(folder);
    OpenFileCache::shared().clear();
    // A listing built after the change must match one built with nothing kept.
    EXPECT_EQ(after, sortedLines(folder)) << "a kept listing outlived the change";
    EXPECT_NE(after, before) << "the change shows in no listing";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DirListResponseKept, testing::ValuesIn(kListingChanges), [](const auto& testInfo) {
        std::string name = testInfo.param.name;
        std::replace_if(
            name.begin(), name.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST_F(DirListResponseTest, AKeptListingComesInTheSamePiecesAsOneReadFromTheFolder) {
    // 1500 entries make the document span several pieces.
    for (int i = 0; i < 1500; ++i) {
        writeFile(folder() / fmt::format("song number {:04}.mp3", i), "x");
    }
    // The read sizes are 7, which splits lines, 1000 and 1 MiB. A kept listing must reproduce the
    // same piece boundaries, and a read after the end must abort.
    for (const std::size_t length : {std::size_t{7}, std::size_t{1000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(length);
        OpenFileCache::shared().clear();
        const auto fresh = listing(folder());
        ASSERT_TRUE(fresh);
        const auto fromFolder = pieces(*fresh, length);
        // Reading the fresh listing to its end recorded it in the shared cache.
        ASSERT_TRUE(OpenFileCache::shared().listing(folder().string()));
        const auto kept = listing(folder());
        ASSERT_TRUE(kept);
        EXPECT_EQ(pieces(*kept, length), fromFolder);
        EXPECT_TRUE(kept->isDone());
        EXPECT_TRUE(kept->readDataOfLength(length).empty());
        EXPECT_TRUE(kept->isAborted());
    }
    // A listing resumed after an entry is never taken from what is kept:
    // it holds the head and what follows that entry in the folder's order.
    const auto whole = lines(join(pieces(*listing(folder()), 1 << 20)));
    const auto at = std::find_if(whole.begin(), whole.end(), [](const std::string& line) {
        return line.ends_with("\">song number 0749.mp3</file>\n");
    });
    ASSERT_NE(at, whole.end());
    // The resume point is entry 0749 of 1500, so the expected result is the head plus the lines
    // after it.
    const auto resumed = listing(folder(), std::optional<std::string>("song number 0749.mp3"));
    ASSERT_TRUE(resumed);
    std::vector<std::string> expected(whole.begin(), whole.begin() + 2);
    expected.insert(expected.end(), at + 1, whole.end());
    EXPECT_EQ(lines(join(pieces(*resumed, 1 << 20))), expected);
}

TEST_F(DirListResponseTest, OnlyAFewListingsAreRecordedAtATime) {
    // Ties the expectations below to a limit of two recordings at once.
    static_assert(DirListResponse::kMaxRecordingsInFlight == 2);
    const auto one = root.path() / "one";
    const auto two = root.path() / "two";
    const auto three = root.path() / "three";
    for (const auto& folder : {one, two, three}) {
        writeFile(folder / "a.mp3", "a");
    }
    OpenFileCache::shared().clear();
    {
        std::vector<std::shared_ptr<DirListResponse>> open;
        // All three responses exist before any is read; only the first two get a recording slot,
        // so "three" is not kept.
        for (const auto& folder : {one, two, three}) {
            open.push_back(listing(folder));
            ASSERT_TRUE(open.back());
        }
        for (const auto& response : open) {
            pieces(*response, 1 << 20);
        }
    }
    EXPECT_TRUE(OpenFileCache::shared().listing(one.string()));
    EXPECT_TRUE(OpenFileCache::shared().listing(two.string()));
    EXPECT_FALSE(OpenFileCache::shared().listing(three.string()));
    // The slots came back when those responses ended.
    const auto again = listing(three);
    ASSERT_TRUE(again);
    pieces(*again, 1 << 20);
    EXPECT_TRUE(OpenFileCache::shared().listing(three.string()));
}

TEST(DirListResponseEscape, EscapesExactlyTheFiveCharacters) {
    // Only & < > " ' are replaced; already-escaped text is escaped again, and other punctuation
    // and multibyte UTF-8 pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain name.mp3", "plain name.mp3"},
        {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
        {"&amp;", "&amp;amp;"},
        {"R&B", "R&amp;B"},
        {"100% #1? [x] {y} /\\;`", "100% #1? [x] {y} /\\;`"},
        {"Caf\xC3\xA9 \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(DirListResponse::xmlSimpleEscape(text), escaped) << text;
    }
}

TEST(DirListResponseNames, AcceptsMediaPlaylistsArtworkAndLibraryFilesByName) {
    const std::string middle36 = "01234567-89AB-CDEF-0123-456789ABCDEF";
    const std::string artwork = "AlbumArt_{" + middle36 + "}_Large.jpg";
    // 10 + 36 + 11 = 57 characters.
    ASSERT_EQ(artwork.size(), 57u);
    // Only the last path component counts, and a trailing '/' is ignored. Extensions and the
    // folder and library names match in any case, but the AlbumArt pattern is case-sensitive. Its
    // length counts UTF-16 units: 34 + 2 for a four-byte character = 36 passes, while 35 + 2 = 37
    // fails.
    const std::pair<std::string, bool> cases[] = {
        {"Song.mp3", true},
        {"/share/Album/Song.MP3", true},
        {"/share/Album/Song.mp3/", true},
        {"x.Flac", true},
        {".mp3", true},
        {"list.PLS", true},
        {"folder.jpg", true},
        {"/a/Folder.JPG", true},
        {"FOLDER.gif", true},
        {"iTunes Music Library.xml", true},
        {"itunes library.XML", true},
        {artwork, true},
        {"/share/" + artwork, true},
        // 57 characters, not bytes: one of them takes two bytes.
        {"AlbumArt_{" + middle36.substr(1) + "\xC3\xA9}_Large.jpg", true},
        // A character outside the basic plane counts twice.
        {"AlbumArt_{" + middle36.substr(2) + "\xF0\x9F\x8E\xB5}_Large.jpg", true},
        {"AlbumArt_{" + middle36.substr(1) + "\xF0\x9F\x8E\xB5}_Large.jpg", false},
        {"albumart_{" + middle36 + "}_large.jpg", false},
        {"AlbumArt_{" + middle36 + "}_Large.JPG", false},
        {"AlbumArt_{" + middle36 + "x}_Large.jpg", false},
        {"AlbumArt_{" + middle36.substr(1) + "}_Large.jpg", false},
        {"Cover.jpg", false},
        {"folder.jpeg", false},
        {"Library.xml", false},
        {"notes.txt", false},
        {"song.mp3.txt", false},
        {"song.", false},
        {"mp3", false},
        {"", false},
        {"/", false},
    };
    for (const auto& [path, accepted] : cases) {
        EXPECT_EQ(DirListResponse::isValidFile(path), accepted) << path;
    }
}

// Links are followed, so a link to a folder counts and a dangling link does not; a file or a
// missing path is never a directory.
TEST(DirListResponseNames, ADirectoryIsAnExistingFolderLinksFollowed) {
    test::TempRoot root;
    std::filesystem::create_directory(root.path() / "dir");
    writeFile(root.path() / "file.mp3", "x");
    std::filesystem::create_directory_symlink(root.path() / "dir", root.path() / "link");
    std::filesystem::create_directory_symlink(root.path() / "gone", root.path() / "dangling");
    EXPECT_TRUE(DirListResponse::isValidDirectory((root.path() / "dir").string()));
    EXPECT_TRUE(DirListResponse::isValidDirectory((root.path() / "link").string()));
    EXPECT_FALSE(DirListResponse::isValidDirectory((root.path() / "file.mp3").string()));
    EXPECT_FALSE(DirListResponse::isValidDirectory((root.path() / "dangling").string()));
    EXPECT_FALSE(DirListResponse::isValidDirectory((root.path() / "missing").string()));
}

} // namespace
} // namespace tarvo
