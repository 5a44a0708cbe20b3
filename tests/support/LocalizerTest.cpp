/*
 * Tests three things: how the language table picks a row, how preferred languages are read through
 * an injected environment lookup, and how the localizer finds strings in a temporary Resources
 * folder. Each test walks a table of cases, and SCOPED_TRACE tags any failure with that case's
 * input. The fixture writes an English table holding two keys and a German table holding only
 * <OK>. The cases expect a key that the chosen table lacks to be marked with a trailing "ZXZ",
 * with no fallback to English.
 */
#include <map>

#include <gtest/gtest.h>

#include "support/LanguageTable.h"
#include "support/PreferredLanguages.h"
#include "support/TRLocalizer.h"
#include "tests/support/TestProcess.h"

namespace tarvo::support {
namespace {

// Created at namespace scope, so HOME points at a fresh folder before any test runs and stays
// there for the whole test program.
const tarvo::testing::TempHome home; // for the facade's log files

TEST(LanguageTable, ChoosesTheRowFromThePreferredLanguages) {
    struct Case {
        std::vector<std::string> preferred;
        std::size_t row;
        std::string_view urlCode;
    };
    // The cases expect a POSIX locale suffix to be ignored (en_GB.UTF-8 picks the same row as
    // en-GB), and an unknown or empty list to fall back to row 0 with url code "en". A "C" entry
    // is passed over for the next preference.
    const Case cases[] = {
        {{"en-GB"}, 1, "uk"},
        {{"en_GB.UTF-8"}, 1, "uk"},
        {{"pt"}, 15, "pt"},
        {{"pt_PT.UTF-8"}, 16, "pt"},
        {{"xx"}, 0, "en"},
        {{}, 0, "en"},
        {{"nb_NO"}, 12, "bo"},
        {{"zh-Hant-TW"}, 22, "zh"},
        // A language match is remembered; a later exact match still wins.
        {{"de_AT", "fr_FR"}, 7, "fr"},
        {{"de_AT", "xx"}, 4, "de"},
        {{"C", "sv_SE"}, 18, "sv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.preferred));
        // The chosen row also indexes rows(), so the url code check confirms that the index lands
        // on the intended entry.
        std::size_t row = LanguageTable::chooseRow(c.preferred);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(LanguageTable::rows()[row].urlCode, c.urlCode);
    }
}

TEST(PreferredLanguages, ReadsLanguageThenTheMessagesLocale) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<std::string> expected;
    };
    // The expected results show the order: the colon-separated LANGUAGE entries come first, then
    // the messages locale. LC_ALL beats LC_MESSAGES, which beats LANG. Empty entries are dropped,
    // and C or POSIX give nothing.
    const Case cases[] = {
        {{{"LANGUAGE", "pt_BR:en"}, {"LANG", "de_DE.UTF-8"}}, {"pt_BR", "en", "de_DE.UTF-8"}},
        {{{"LC_ALL", "fr_FR"}, {"LC_MESSAGES", "it_IT"}, {"LANG", "de_DE"}}, {"fr_FR"}},
        {{{"LC_MESSAGES", "it_IT"}, {"LANG", "de_DE"}}, {"it_IT"}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LANGUAGE", "::sv"}, {"LANG", "POSIX"}}, {"sv"}},
    };
    for (const auto& c : cases) {
        // Stands in for getenv: an unset name gives nullptr. The returned pointer stays valid
        // because `c` outlives the call.
        auto languages = preferredLanguages([&](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(languages, c.expected);
    }
}

class LocalizerTest : public ::testing::Test {
protected:
    // The English table has a key with a {} placeholder; the German table has only <OK>, so a
    // German lookup of <Moved_1> exercises the missing-key path.
    void SetUp() override {
        std::filesystem::create_directories(resources_ / "en.lproj");
        std::filesystem::create_directories(resources_ / "de.lproj");
        testing::writeFile(resources_ / "en.lproj/Localizable.strings",
                           "\"<OK>\" = \"OK\";\n\"<Moved_1>\" = \"Moved {} files\";\n");
        testing::writeFile(resources_ / "de.lproj/Localizable.strings", "\"<OK>\" = \"Gut\";\n");
    }
    testing::TempDir dir_;
    // Initialized after dir_ because it is declared after it; reordering these members would read
    // an unbuilt dir_.
    std::filesystem::path resources_ = dir_ / "Resources";
};

TEST_F(LocalizerTest, LooksUpKeysInThePreferredTableAndMarksMissingOnes) {
    struct Case {
        std::vector<std::string> preferred;
        std::string key;
        std::string expected;
    };
    // "de_AT" and {"xx", "de"} reach the German table by language; "fr" has no table and gets
    // English. The 3 passed below fills the {} placeholder: "Moved {} files" becomes "Moved 3
    // files".
    const Case cases[] = {
        {{"en_US.UTF-8"}, "<OK>", "OK"},        {{"de_AT"}, "<OK>", "Gut"},
        {{"xx", "de"}, "<OK>", "Gut"},          {{"fr"}, "<OK>", "OK"},
        {{"en"}, "<Moved_1>", "Moved 3 files"}, {{"en"}, "<Missing>", "<Missing>ZXZ"},
        {{"de"}, "<Moved_1>", "<Moved_1>ZXZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto localizer = TRLocalizer::create(resources_, c.preferred);
        EXPECT_EQ(localizer->localizedStringForKey(c.key, 3), c.expected);
    }
}

TEST_F(LocalizerTest, MissingKeyIsFilledWithItsArgumentsAndBrokenFormatsStayAsTheyAre) {
    auto localizer = TRLocalizer::create(resources_, {"en"});
    // A missing key is itself used as the format: "<Copy {}>" with "a.mp3" gives "<Copy a.mp3>",
    // and then the marker is added. An unparsable format comes back unchanged with the marker.
    EXPECT_EQ(localizer->localizedStringForKey("<Copy {}>", "a.mp3"), "<Copy a.mp3>ZXZ");
    EXPECT_EQ(localizer->localizedStringForKey("<Broken {>"), "<Broken {>ZXZ");
}

TEST_F(LocalizerTest, ReadsTheUnlocalizedStringsList) {
    // Without UnlocalizedStrings.plist the result is empty. A new localizer is created after the
    // file is written so that the second check sees it.
    EXPECT_FALSE(TRLocalizer::create(resources_, {"en"})->unlocalizedStrings());
    testing::writeFile(resources_ / "UnlocalizedStrings.plist",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<plist version=\"1.0\"><array><string>Tarvo</string></array></plist>\n");
    auto list = TRLocalizer::create(resources_, {"en"})->unlocalizedStrings();
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, PlistValue::Array{PlistValue::string("Tarvo")});
}

} // namespace
} // namespace tarvo::support
