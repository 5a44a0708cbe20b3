// Finding a request's share in the shares list: the encoded prefixes, the
// matching rule and the share's folder.

#include "server/ShareRouting.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Builds one shares-list entry the way the server reads it: a dictionary holding a "Path" string
// only when a path is given, so a null path yields an empty dictionary, which findShare still
// accepts but for which shareRoot has no folder.
PlistValue share(std::optional<std::string> path) {
    PlistValue::Dictionary entry;
    if (path) {
        entry.emplace("Path", PlistValue::string(*path));
    }
    return PlistValue::dictionary(std::move(entry));
}

// Each pair is a share name and its expected encoding: letters, digits and the path sub-delimiters
// pass through, while '%', ';', '?', '#', brackets, control bytes and every byte of a multi-byte
// sequence become %XX in upper-case hex; the length 9 on the tab case keeps its embedded NUL byte,
// which the plain C-string constructor would cut off.
TEST(ShareRoutingPrefix, EncodesEverythingOutsideTheURLPathSet) {
    const std::pair<std::string, std::string> cases[] = {
        {"Music", "Music"},
        {"My Music", "My%20Music"},
        {"az-AZ_09.~!$&'()*+,/:=@", "az-AZ_09.~!$&'()*+,/:=@"},
        {"100%", "100%25"},
        {"a;b?c#d", "a%3Bb%3Fc%23d"},
        {"<>[]{}|\\^`\"", "%3C%3E%5B%5D%7B%7D%7C%5C%5E%60%22"},
        {"M\xC3\xBAsica", "M%C3%BAsica"},
        {"Mu\xCC\x81sica", "Mu%CC%81sica"},
        {std::string("tab\tnul\0x", 9), "tab%09nul%00x"},
        {"", ""},
    };
    for (const auto& [name, encoded] : cases) {
        // Streaming the input labels a failing case with the name that produced it.
        EXPECT_EQ(ShareRouting::percentEncodedPath(name), encoded) << name;
    }
}

// A prefix matches only when the URI ends right after it or goes on with '/' or '?'; letters,
// including escape hex digits such as "%c3" against "%C3", compare without case, but the
// comparison is on encoded bytes, so '+' for a space or any other byte sequence does not match.
TEST(ShareRoutingPrefix, MatchesAWholeFirstSegmentInAnyLetterCase) {
    struct Case {
        std::string uri;
        std::string prefix;
        bool matches;
    };
    const Case cases[] = {
        {"/Music", "/Music", true},
        {"/Music/", "/Music", true},
        {"/Music?after=x", "/Music", true},
        {"/music/a.mp3", "/Music", true},
        {"/MUSIC", "/Music", true},
        {"/MusicBox", "/Music", false},
        {"/Music#x", "/Music", false},
        {"/Musi", "/Music", false},
        {"", "/Music", false},
        {"/my%20music/a", "/My%20Music", true},
        {"/My+Music/a", "/My%20Music", false},
        {"/m%c3%basica", "/M%C3%BAsica", true},
        {"/Mu%CC%81sica", "/M%C3%BAsica", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShareRouting::matchesPrefix(c.uri, c.prefix), c.matches)
            << c.uri << " against " << c.prefix;
    }
}

TEST(ShareRoutingFind, TakesTheFirstMatchingDictionaryEntry) {
    PlistValue::Dictionary shares;
    shares.emplace("Music", share("/srv/music"));
    shares.emplace("My Music", share(std::nullopt));
    shares.emplace("Broken", PlistValue::string("/srv/broken"));
    const PlistValue list = PlistValue::dictionary(std::move(shares));

    const auto music = ShareRouting::findShare("/music/a.mp3", &list);
    ASSERT_TRUE(music);
    EXPECT_EQ(music->name, "Music");
    // prefixLength counts the encoded prefix with its leading slash: "/Music" is 6 characters, so
    // the rest of the URI starts at "/a.mp3".
    EXPECT_EQ(music->prefixLength, 6u);
    EXPECT_EQ(ShareRouting::shareRoot(*music->entry), "/srv/music");

    // A share without "Path" is still found; it only has no folder.
    const auto noPath = ShareRouting::findShare("/My%20Music", &list);
    ASSERT_TRUE(noPath);
    // "/My%20Music" is 11 characters because the space is matched as the three characters "%20".
    EXPECT_EQ(noPath->prefixLength, 11u);
    EXPECT_FALSE(ShareRouting::shareRoot(*noPath->entry));

    // An entry whose value is a string rather than a dictionary is passed over even though its
    // name matches.
    EXPECT_FALSE(ShareRouting::findShare("/Broken/a.mp3", &list));
    EXPECT_FALSE(ShareRouting::findShare("/Other", &list));
    // A missing list and a list that is an array both find nothing instead of failing.
    EXPECT_FALSE(ShareRouting::findShare("/Music", nullptr));
    const PlistValue notADictionary = PlistValue::array({share("/srv/music")});
    EXPECT_FALSE(ShareRouting::findShare("/Music", &notADictionary));
}

// HOME is process-wide, so the test saves it first; only EXPECT checks are used so the restore at
// the end is always reached. A leading "~" alone or before "/" becomes HOME, a "~" later in the
// path stays, and a non-string "Path" gives no folder.
TEST(ShareRoutingFind, ExpandsALeadingTildeToTheHomeFolder) {
    const char* previous = std::getenv("HOME");
    const std::string saved = previous ? previous : "";
    setenv("HOME", "/home/tarvo", 1);
    EXPECT_EQ(ShareRouting::shareRoot(share("~/Tunes")), "/home/tarvo/Tunes");
    EXPECT_EQ(ShareRouting::shareRoot(share("~")), "/home/tarvo");
    EXPECT_EQ(ShareRouting::shareRoot(share("/srv/~/x")), "/srv/~/x");
    PlistValue::Dictionary numberPath;
    numberPath.emplace("Path", PlistValue::integer(3));
    EXPECT_FALSE(ShareRouting::shareRoot(PlistValue::dictionary(std::move(numberPath))));
    if (previous) {
        setenv("HOME", saved.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

} // namespace
} // namespace tarvo
