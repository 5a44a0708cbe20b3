// Requests routed to shares by a real daemon over loopback: which share a
// URI reaches, where inside it, and what is answered.

#include <gtest/gtest.h>

#include "tests/server/ShareServerHarness.h"

namespace tarvo::test {
namespace {

// "Música" with a precomposed u-acute, and with u followed by a combining acute.
const std::string kMusicaComposed = "M\xC3\xBAsica";
const std::string kMusicaDecomposed = "Mu\xCC\x81sica";
const std::string kSpecialName = "R&B <Live> [100%] #1?";

class ShareRouting : public testing::Test {
protected:
    void SetUp() override {
        const auto shares = server.sharesFolder();
        writeFile(server.music() / "a.mp3", "track a");
        writeFile(server.music() / "song.txt", "text");
        writeFile(server.music() / "Folder.JPG", "jpeg bytes");
        writeFile(server.music() / "sub" / "b.mp3", "track b");
        writeFile(shares / "secret.mp3", "outside");
        writeFile(shares / "MusicBox" / "a.mp3", "box");
        writeFile(shares / "My Music" / "a.mp3", "my track");
        writeFile(shares / "composed" / "a.mp3", "composed");
        writeFile(shares / "decomposed" / "a.mp3", "decomposed");
        writeFile(shares / "special" / "a.mp3", "special");
        writeFile(shares / "odd" / "a.mp3", "odd");
        writeFile(server.homeFolder() / "Tunes" / "a.mp3", "home track");
        ShareServerHarness::Options options;
        options.shares = {
            {"Music", server.music().string()},
            {"My Music", (shares / "My Music").string()},
            {kMusicaComposed, (shares / "composed").string()},
            {kMusicaDecomposed, (shares / "decomposed").string()},
            {kSpecialName, (shares / "special").string()},
            {"Docs", std::nullopt},
            {"Odd", (shares / "odd").string() + "/."},
            {"Home", "~/Tunes"},
        };
        ASSERT_TRUE(server.start(options));
    }

    ShareServerHarness server;
};

struct RoutingCase {
    std::string uri;
    int status;
    // Text the body must hold; empty for an empty body.
    std::string body;
    // A line the log must hold afterwards, without the time stamp.
    std::string log;
};

TEST_F(ShareRouting, AnswersEachURIFromTheShareItNames) {
    const std::string music = server.music().string();
    const std::string rootListing = ">a.mp3</file>";
    const std::vector<RoutingCase> cases = {
        {"/Music", 200, rootListing, ""},
        {"/Music/", 200, rootListing, ""},
        {"/Music?after=x", 200, "<readdir>\n</readdir>\n", ""},
        {"/MusicBox", 404, "", "URI isn't in share /MusicBox"},
        {"/MusicBox/a.mp3", 404, "", "URI isn't in share /MusicBox/a.mp3"},
        {"/", 404, "", "URI isn't in share /"},
        {"/music/a.mp3", 200, "track a", ""},
        {"/MUSIC/sub/", 200, ">b.mp3</file>", ""},
        {"/Music/sub", 200, ">b.mp3</file>", ""},
        {"/Music/a.mp3?x=1", 200, "track a", ""},
        {"/Music/a.mp3#part", 200, "track a", ""},
        // The rest of the path is looked up as it is written.
        {"/Music/A.MP3", 404, "", ""},
        {"/Music/../secret.mp3", 404, "", "URI isn't in share /Music/../secret.mp3"},
        {"/Music/%2e%2e/secret.mp3", 404, "", "URI isn't in share /Music/%2e%2e/secret.mp3"},
        {"/Music/sub/..%2F..%2Fsecret.mp3", 404, "",
         "URI isn't in share /Music/sub/..%2F..%2Fsecret.mp3"},
        {"/Music/song.txt", 404, "", "Invalid file " + music + "/song.txt"},
        {"/Music/Folder.JPG", 200, "jpeg bytes", ""},
        {"/Music/missing.mp3", 404, "", "Unable to get file attributes. filePath: " + music},
        // Rests that are no URL mean the share's folder.
        {"/Music/<bad>", 200, rootListing, ""},
        {"/Music/a|b{c}", 200, rootListing, ""},
        {"/Music/\xC3\xA9t\xC3\xA9", 200, rootListing, ""},
        {"/Music/%zz", 200, rootListing, ""},
        {"/My%20Music/a.mp3", 200, "my track", ""},
        {"/my%20music/a.mp3", 200, "my track", ""},
        {"/My+Music/a.mp3", 404, "", "URI isn't in share /My+Music/a.mp3"},
        {"/M%C3%BAsica/a.mp3", 200, "composed", ""},
        {"/m%c3%basica/a.mp3", 200, "composed", ""},
        {"/Mu%CC%81sica/a.mp3", 200, "decomposed", ""},
        {"/R&B%20%3CLive%3E%20%5B100%25%5D%20%231%3F/a.mp3", 200, "special", ""},
        {"/r&b%20%3clive%3e%20%5b100%25%5d%20%231%3f", 200, rootListing, ""},
        {"/R&B%20<Live>%20[100%]%20#1?/a.mp3", 404, "", ""},
        {"/Docs/a.mp3", 404, "", "No configured document root"},
        {"/Odd/a.mp3", 404, "", "Request for file outside document root"},
        {"/Home/a.mp3", 200, "home track", ""},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto response = server.get(c.uri);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        if (c.body.empty()) {
            EXPECT_EQ(response->body, "");
            EXPECT_EQ(response->header("content-length"), "0");
        } else {
            EXPECT_NE(response->body.find(c.body), std::string::npos) << response->body;
        }
        if (!c.log.empty()) {
            EXPECT_TRUE(server.logContains(c.log));
        }
    }
    // Missing media files and paths in another letter case are plain 404s.
    const std::string log = server.daemon().logText();
    EXPECT_EQ(log.find("Invalid file " + music + "/missing.mp3"), std::string::npos);
    EXPECT_EQ(log.find("Invalid file " + music + "/A.MP3"), std::string::npos);
    EXPECT_NE(log.find("ShareConnection[0x"), std::string::npos);
    EXPECT_NE(log.find("HTTPConnection[0x"), std::string::npos);
}

TEST_F(ShareRouting, TheLastOfTwoResumeParametersCounts) {
    for (const char* name : {"c.mp3", "d.mp3", "e.mp3"}) {
        writeFile(server.music() / "sub" / name, name);
    }
    const auto full = server.get("/Music/sub");
    ASSERT_TRUE(full);
    const auto entries = listingEntries(full->body);
    ASSERT_EQ(entries.size(), 4u);
    // Resuming after the second entry leaves the last two.
    const std::string second = entries[1].substr(entries[1].find('>') + 1,
                                                 entries[1].find("</") - entries[1].find('>') - 1);
    const auto lastCounts = server.get("/Music/sub?after=nothing&after=" + second);
    ASSERT_TRUE(lastCounts);
    EXPECT_EQ(listingEntries(lastCounts->body),
              std::vector<std::string>(entries.begin() + 2, entries.end()));
    const auto firstIgnored = server.get("/Music/sub?after=" + second + "&after=nothing");
    ASSERT_TRUE(firstIgnored);
    EXPECT_TRUE(listingEntries(firstIgnored->body).empty());
    EXPECT_NE(firstIgnored->body.find("</readdir>"), std::string::npos);
}

TEST_F(ShareRouting, AHeadRequestGetsTheHeadOfAListingOrFile) {
    const auto listing = server.get("/Music/", "HEAD");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 200);
    EXPECT_EQ(listing->header("transfer-encoding"), "chunked");
    EXPECT_EQ(listing->header("content-type"), "application/xml; listing");
    const auto file = server.get("/Music/a.mp3", "HEAD");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->header("content-length"), "7");
}

} // namespace
} // namespace tarvo::test
