/*
 * Checks that property list values come back unchanged after serialize and parse, in both the XML
 * and the binary format. It also checks how the parser, file writer and file reader handle edge
 * cases. A value-parameterized suite runs each round-trip test once per Format: it feeds
 * PropertyList::serialize output straight into PropertyList::parse and compares with PlistValue
 * equality. Other tests parse hand-written XML, check repeated dictionary keys, write and read
 * files in a temporary root, and exercise the size limit that readFile accepts.
 */
#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tests/testsupport/TempRoot.h"

namespace tarvo {
namespace {

using Format = PropertyList::Format;

// Copies the characters of text byte for byte, so string literals can be passed to
// PropertyList::parse as bytes.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Builds the 256 bytes 0 through 255 in order, so one data value covers every byte, including NUL
// and the high bytes that a text encoding could change.
PlistValue::Data allByteValues() {
    PlistValue::Data data;
    for (int b = 0; b < 256; ++b) {
        data.push_back(static_cast<std::uint8_t>(b));
    }
    return data;
}

// The name is given to SCOPED_TRACE, so a failing round trip reports which case broke.
struct RoundTripCase {
    const char* name;
    PlistValue value;
};

// Values both formats keep exactly.
std::vector<RoundTripCase> commonCases() {
    // Each case pushes an edge: markup characters and a CDATA terminator in strings, multi-byte
    // UTF-8, both int64 extremes, a very small real, infinity, a negative date, empty containers,
    // and a nested dictionary whose keys hold markup and non-ASCII text. NaN has its own test
    // below.
    return {
        {"empty string", PlistValue::string("")},
        {"markup string", PlistValue::string("a<b>&c \"q\" 'a' ]]> </string>")},
        {"non-ASCII string", PlistValue::string("Zoë 日本 😀")},
        {"zero", PlistValue::integer(0)},
        {"negative", PlistValue::integer(-5)},
        {"int64 min", PlistValue::integer(std::numeric_limits<std::int64_t>::min())},
        {"int64 max", PlistValue::integer(std::numeric_limits<std::int64_t>::max())},
        {"tenth", PlistValue::real(0.1)},
        {"tiny real", PlistValue::real(1e-300)},
        {"negative real", PlistValue::real(-123456.789)},
        {"infinity", PlistValue::real(std::numeric_limits<double>::infinity())},
        {"true", PlistValue::boolean(true)},
        {"false", PlistValue::boolean(false)},
        {"date", PlistValue::date({700000000})},
        {"date before 2001", PlistValue::date({-86400 * 365})},
        {"empty data", PlistValue::data({})},
        {"all byte values", PlistValue::data(allByteValues())},
        {"empty array", PlistValue::array({})},
        {"empty dictionary", PlistValue::dictionary({})},
        {"nested",
         PlistValue::dictionary({
             {"Music", PlistValue::dictionary({{"Path", PlistValue::string("~/Music")}})},
             {"k<&>\"", PlistValue::array({PlistValue::integer(1), PlistValue::real(2.5),
                                           PlistValue::array({PlistValue::boolean(false)}),
                                           PlistValue::data({9})})},
             {"Zoë", PlistValue::date({1.0})},
         })},
    };
}

// Parameterized on Format, so each TEST_P runs once for Xml and once for Binary through the
// instantiation below.
class PropertyListRoundTrip : public ::testing::TestWithParam<Format> {};

TEST_P(PropertyListRoundTrip, EveryTypeSurvives) {
    // ASSERT stops at the first case that fails to parse, so the parse error's text is printed
    // instead of a misleading equality failure.
    for (const RoundTripCase& c : commonCases()) {
        SCOPED_TRACE(c.name);
        const auto parsed = PropertyList::parse(PropertyList::serialize(c.value, GetParam()));
        ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
        EXPECT_EQ(parsed.value(), c.value);
    }
}

// NaN is checked with std::isnan because under IEEE rules NaN never equals itself, so a plain
// equality test could not show that it survived.
TEST_P(PropertyListRoundTrip, NotANumberStaysNotANumber) {
    const auto parsed =
        PropertyList::parse(PropertyList::serialize(PlistValue::real(std::nan("")), GetParam()));
    ASSERT_TRUE(parsed.ok());
    // asReal yields an optional; checking has_value first keeps the dereference below from reading
    // an empty optional when the result is not a real.
    ASSERT_TRUE(parsed->asReal().has_value());
    EXPECT_TRUE(std::isnan(*parsed->asReal()));
}

// Wraps one integer in exactly kMaxNestingDepth containers, alternating array and dictionary, to
// show that a value at the limit itself still parses in both formats.
TEST_P(PropertyListRoundTrip, ContainersAtTheDepthLimitAreAccepted) {
    PlistValue value = PlistValue::integer(7);
    // Even levels wrap the value in an array and odd levels in a dictionary under key "k". With a
    // limit of 4 the result is dict{k: array[dict{k: array[7]}]}.
    for (std::size_t level = 0; level < PropertyList::kMaxNestingDepth; ++level) {
        value =
            level % 2 == 0 ? PlistValue::array({value}) : PlistValue::dictionary({{"k", value}});
    }
    const auto parsed = PropertyList::parse(PropertyList::serialize(value, GetParam()));
    ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
    EXPECT_EQ(parsed.value(), value);
}

// 50000 elements check that a long flat array is read completely in both formats.
TEST_P(PropertyListRoundTrip, ALargeFlatArrayIsReadWhole) {
    PlistValue::Array items;
    for (int i = 0; i < 50000; ++i) {
        items.push_back(PlistValue::integer(i));
    }
    const PlistValue value = PlistValue::array(std::move(items));
    const auto parsed = PropertyList::parse(PropertyList::serialize(value, GetParam()));
    ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
    EXPECT_EQ(parsed.value(), value);
}

// The name lambda gives the instances readable suffixes, Xml and Binary, instead of numeric
// indices.
INSTANTIATE_TEST_SUITE_P(Formats, PropertyListRoundTrip,
                         ::testing::Values(Format::Xml, Format::Binary), [](const auto& param) {
                             return param.param == Format::Xml ? "Xml" : "Binary";
                         });

// These date values have fractions and lie on both sides of zero seconds; after a binary round
// trip each must be within one microsecond of the original.
TEST(PropertyListTest, BinaryKeepsDatesToTheMicrosecondOnBothSidesOf2001) {
    for (double seconds : {1.5, -99.5, -100.25, 123456.000001, -3600.75}) {
        SCOPED_TRACE(seconds);
        const auto parsed = PropertyList::parse(
            PropertyList::serialize(PlistValue::date({seconds}), Format::Binary));
        ASSERT_TRUE(parsed.ok());
        EXPECT_NEAR(parsed->asDate()->secondsSinceReferenceDate, seconds, 1e-6);
    }
}

// The input has an XML declaration, a DOCTYPE, a comment, tabs and an entity reference, as a
// hand-edited file would. The parser must skip the prolog and the comment and turn &amp; into &.
TEST(PropertyListTest, ReadsHandWrittenXmlWithCommentsAndAnyRoot) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- shares -->
<dict>
	<key>Music</key>
	<dict><key>Path</key><string>/Volumes/Music &amp; more</string></dict>
	<key>count</key><integer>-12</integer>
	<key>when</key><date>2001-01-02T00:00:00Z</date>
	<key>blob</key><data>AAEC</data>
</dict>
</plist>
)";
    const auto parsed = PropertyList::parse(bytesOf(xml));
    ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
    EXPECT_EQ(*parsed->find("Music")->find("Path")->asString(), "/Volumes/Music & more");
    EXPECT_EQ(parsed->find("count")->asInteger(), -12);
    // The date is one day past the reference date, so it reads as 24 × 3600 = 86400 seconds.
    EXPECT_EQ(parsed->find("when")->asDate()->secondsSinceReferenceDate, 86400);
    EXPECT_EQ(*parsed->find("blob")->asData(), (PlistValue::Data{0, 1, 2}));

    // A root that is a lone string rather than a dictionary must also parse.
    const auto scalar = PropertyList::parse(bytesOf("<plist><string>x</string></plist>"));
    ASSERT_TRUE(scalar.ok());
    EXPECT_EQ(*scalar->asString(), "x");
}

// Two entries use key a: the later integer replaces the earlier one, and the dictionary ends with
// one entry, not two.
TEST(PropertyListTest, RepeatedKeyKeepsTheLastValue) {
    const auto parsed = PropertyList::parse(bytesOf(
        "<plist><dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>"
        "</plist>"));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->find("a")->asInteger(), 2);
    EXPECT_EQ(parsed->asDictionary()->size(), 1u);
}

// Writes the nested dictionary (the last common case) to the same path in each format in turn.
// readFile is never told the format, so it must work it out from the file itself.
TEST(PropertyListTest, WriteFileThenReadFileInBothFormats) {
    const test::TempRoot folder;
    const PlistValue value = commonCases().back().value;
    for (Format format : {Format::Xml, Format::Binary}) {
        const auto path = folder.path() / "Shares.plist";
        ASSERT_TRUE(PropertyList::writeFile(path, value, format).ok());
        const auto read = PropertyList::readFile(path);
        ASSERT_TRUE(read.ok()) << read.error().toString();
        EXPECT_EQ(read.value(), value);
    }
    // The default format is XML.
    ASSERT_TRUE(PropertyList::writeFile(folder.path() / "a.plist", value).ok());
    // Reads the first five bytes of the file written with no format argument; seeing "<?xml" shows
    // that XML is the default.
    std::ifstream in(folder.path() / "a.plist");
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "<?xml");
}

// A missing file must give a POSIX-domain error with ENOENT, and a file larger than readFile's
// optional limit must give EFBIG.
TEST(PropertyListTest, ReadFileReportsMissingAndOversizedFiles) {
    const test::TempRoot folder;
    const auto missing = PropertyList::readFile(folder.path() / "Shares.plist");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().domain, kPosixErrorDomain);
    EXPECT_EQ(missing.error().code, ENOENT);

    const auto path = folder.path() / "big.plist";
    // Serializes the same 4096-byte data value in memory to learn the file's exact size, so the
    // limit can be set one byte below it.
    const auto bytes =
        PropertyList::serialize(PlistValue::data(PlistValue::Data(4096)), Format::Binary);
    ASSERT_TRUE(
        PropertyList::writeFile(path, PlistValue::data(PlistValue::Data(4096)), Format::Binary)
            .ok());
    // A limit one byte under the file size fails, while a limit equal to it succeeds, so a file
    // exactly at the limit is accepted.
    const auto tooBig = PropertyList::readFile(path, bytes.size() - 1);
    ASSERT_FALSE(tooBig.ok());
    EXPECT_EQ(tooBig.error().code, EFBIG);
    EXPECT_TRUE(PropertyList::readFile(path, bytes.size()).ok());
}

} // namespace
} // namespace tarvo
