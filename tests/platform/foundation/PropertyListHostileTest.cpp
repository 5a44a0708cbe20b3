/*
 * Feeds PropertyList::parse inputs that are malformed, truncated, too deep or expanding, and
 * checks the error code each one gives. The binary inputs are assembled with BinaryPlistBuilder,
 * so references, counts and trailer fields can be made inconsistent. The XML inputs come from
 * string repetition, including closing tags hidden in comments, CDATA, attributes and
 * declarations. Two last tests check that valid input near these limits still parses: shared
 * binary objects below the size limit, and many shallow XML siblings.
 */
#include <string>

#include <gtest/gtest.h>

#include "BinaryPlistBuilder.h"
#include "platform/foundation/PropertyList.h"

namespace tarvo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Code = PropertyListErrorCode;

// Far beyond kMaxNestingDepth, so a parser that recurses once per level without a check would
// exhaust the stack.
constexpr std::size_t kDeep = 100000;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

std::string xmlDocument(std::string_view body) {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" + std::string(body) + "</plist>";
}

std::string nestedXml(std::size_t depth, std::string_view open = "<array>",
                      std::string_view close = "</array>") {
    // For a depth of 2 the body is "<array><array></array></array>".
    return xmlDocument(repeat(open, depth) + repeat(close, depth));
}

// A chain of one-element arrays `depth` deep.
Bytes nestedBinary(std::size_t depth) {
    test::BinaryPlistBuilder builder;
    // Object i references object i + 1, and the last one is an empty array. For a depth of 3 that
    // gives 0 → 1 → 2, with object 0 as the root.
    for (std::size_t i = 0; i + 1 < depth; ++i) {
        builder.addArray({i + 1});
    }
    builder.addArray({});
    return builder.build(0);
}

// Each array references the next one twice: a few hundred bytes that the
// library would expand into 2^levels copies.
Bytes doublingBinary(std::size_t levels) {
    test::BinaryPlistBuilder builder;
    for (std::size_t i = 0; i + 1 < levels; ++i) {
        // Every level doubles the leaf count: levels - 1 arrays and one integer give 2^(levels -
        // 1) leaves, so 64 gives 2^63 and 11 gives 2^10.
        builder.addArray({i + 1, i + 1});
    }
    builder.addInteger(1);
    return builder.build(0);
}

Bytes binaryWithRootObject(Bytes object) {
    test::BinaryPlistBuilder builder;
    builder.add(std::move(object));
    return builder.build(0);
}

struct HostileCase {
    const char* name;
    Bytes input;
    Code code;
};

std::vector<HostileCase> hostileCases() {
    test::BinaryPlistBuilder cycle;
    // Objects 0 and 1 reference each other.
    cycle.addArray({1});
    cycle.addArray({0});
    test::BinaryPlistBuilder badRef;
    // A reference to index 5 in a document with a single object.
    badRef.addArray({5});
    test::BinaryPlistBuilder badUtf8Key;
    badUtf8Key.addDictionary({1}, {2});
    badUtf8Key.addAsciiString({'k', 0xFF});
    badUtf8Key.addInteger(1);
    test::BinaryPlistBuilder nulKey;
    nulKey.addDictionary({1}, {2});
    nulKey.addAsciiString({'a', 0, 'b'});
    nulKey.addInteger(1);
    test::BinaryPlistBuilder nulUtf16Key;
    nulUtf16Key.addDictionary({1}, {2});
    nulUtf16Key.add({0x62, 0, 'x', 0, 0});
    nulUtf16Key.addInteger(1);
    test::BinaryPlistBuilder numberKey;
    // The dictionary's key and value both reference the integer, so the key is not a string.
    numberKey.addDictionary({1}, {1});
    numberKey.addInteger(1);
    test::BinaryPlistBuilder hugeCount;
    hugeCount.addArray({});
    test::BinaryPlistBuilder overlongArray;
    // From containerHeader's layout, 0xAF 0x13 declares an array whose 8-byte count follows, here
    // a very large one, with no references after it.
    overlongArray.add({0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    Bytes badTable = nestedBinary(3);
    // The last byte written by build is the low byte of the 8-byte table start, so this moves the
    // table past the end.
    badTable[badTable.size() - 1] = 0xF0; // offset table pointer past the end

    return {
        {"empty", {}, Code::Corrupt},
        {"garbage", bytesOf("this is not a property list"), Code::Corrupt},
        {"zero bytes", Bytes(64, 0), Code::Corrupt},
        {"magic only", bytesOf("bplist00"), Code::Corrupt},
        {"XML without a value", bytesOf(xmlDocument("")), Code::Corrupt},
        {"unclosed XML", bytesOf("<plist><dict><key>a</key><string>b</string>"), Code::Corrupt},
        {"invalid UTF-8 XML key",
         bytesOf(xmlDocument("<dict><key>\xC3\x28</key><string>x</string></dict>")), Code::Corrupt},
        {"invalid UTF-8 XML string", bytesOf(xmlDocument("<string>\xED\xA0\x80</string>")),
         Code::Corrupt},
        {"invalid UTF-8 binary key", badUtf8Key.build(0), Code::Corrupt},
        {"binary key with NUL", nulKey.build(0), Code::Corrupt},
        {"binary UTF-16 key with NUL", nulUtf16Key.build(0), Code::Corrupt},
        {"binary key that is a number", numberKey.build(0), Code::Corrupt},
        {"XML with a NUL byte",
         bytesOf(xmlDocument(std::string("<dict><key>a\0b</key><true/></dict>", 34))),
         Code::Corrupt},
        {"UID", binaryWithRootObject({0x80, 0x01}), Code::Unsupported},
        {"binary cycle", cycle.build(0), Code::Corrupt},
        {"reference out of range", badRef.build(0), Code::Corrupt},
        {"object count beyond the file", hugeCount.build(0, 1ull << 40), Code::Corrupt},
        {"top object out of range", hugeCount.build(3), Code::Corrupt},
        {"offset table out of range", badTable, Code::Corrupt},
        {"array longer than the file", overlongArray.build(0), Code::Corrupt},
        {"deep XML", bytesOf(nestedXml(kDeep)), Code::TooDeep},
        {"deep XML dictionaries", bytesOf(nestedXml(kDeep, "<dict><key>k</key>", "</dict>")),
         Code::TooDeep},
        {"one level too deep XML", bytesOf(nestedXml(PropertyList::kMaxNestingDepth + 1)),
         Code::TooDeep},
        {"second top-level value at the depth limit",
         bytesOf(xmlDocument("<array/>" + repeat("<array>", PropertyList::kMaxNestingDepth) +
                             repeat("</array>", PropertyList::kMaxNestingDepth))),
         Code::TooDeep},
        {"deep XML unclosed", bytesOf(repeat("<array>", kDeep)), Code::TooDeep},
        {"deep XML closes hidden in comments",
         bytesOf(xmlDocument(repeat("<array><!--</array>-->", kDeep))), Code::TooDeep},
        {"deep XML closes hidden in CDATA",
         bytesOf(
             xmlDocument(repeat("<array><string><![CDATA[</string></array>]]></string>", kDeep))),
         Code::TooDeep},
        {"deep XML closes hidden in attributes",
         bytesOf(xmlDocument(repeat("<array a=\"</array>\">", kDeep))), Code::TooDeep},
        {"deep XML closes hidden in a declaration",
         bytesOf(xmlDocument(repeat("<array><!X [ \"]>\" </array> ]>", kDeep))), Code::TooDeep},
        {"deep binary", nestedBinary(kDeep), Code::TooDeep},
        {"one level too deep binary", nestedBinary(PropertyList::kMaxNestingDepth + 1),
         Code::TooDeep},
        {"binary reference bomb", doublingBinary(64), Code::TooLarge},
    };
}

TEST(PropertyListHostileTest, EachHostileInputGivesItsError) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        // A parse must fail, in the property list domain, with the case's code and a non-empty
        // reason.
        const auto parsed = PropertyList::parse(c.input);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().domain, kPropertyListErrorDomain);
        EXPECT_EQ(parsed.error().code, static_cast<int>(c.code)) << parsed.error().toString();
        EXPECT_FALSE(parsed.error().failureReason.empty());
    }
}

TEST(PropertyListHostileTest, EveryTruncationOfADocumentIsRefused) {
    const PlistValue value = PlistValue::dictionary({
        {"Music", PlistValue::dictionary({{"Path", PlistValue::string("/Users/a/Music")}})},
        {"n", PlistValue::array({PlistValue::integer(300), PlistValue::real(1.5),
                                 PlistValue::date({3}), PlistValue::data({1, 2, 3})})},
    });
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const Bytes whole = PropertyList::serialize(value, format);
        ASSERT_TRUE(PropertyList::parse(whole).ok());
        // The XML form ends in "</plist>\n"; anything shorter than its last
        // closing tag is incomplete.
        const std::size_t complete =
            format == PropertyList::Format::Xml
                ? std::string_view(reinterpret_cast<const char*>(whole.data()), whole.size())
                      .rfind("</dict>")
                : whole.size();
        for (std::size_t length = 0; length < complete; ++length) {
            SCOPED_TRACE(length);
            EXPECT_FALSE(PropertyList::parse(std::span(whole).first(length)).ok());
        }
    }
}

TEST(PropertyListHostileTest, SharedBinaryObjectsWithinTheLimitAreExpanded) {
    // 2^10 leaves: well inside the limit, and each shared object is read once
    // per reference.
    const auto parsed = PropertyList::parse(doublingBinary(11));
    ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
    const PlistValue* level = &parsed.value();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(level->asArray()->size(), 2u);
        // Both elements of each level are equal, since both reference one shared object.
        EXPECT_EQ(level->asArray()->front(), level->asArray()->back());
        level = &level->asArray()->front();
    }
    EXPECT_EQ(level->asInteger(), 1);
}

TEST(PropertyListHostileTest, ManySiblingsAreNotMistakenForDepth) {
    // Closing tags must bring the measured depth down again, also after
    // comments, empty elements and a document type declaration.
    const std::string siblings =
        repeat("<dict><key>Path</key><string/><!-- c --></dict><array/><dict/>", 2000);
    const std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"x\" \"y\">\n" +
                            xmlDocument("<array>" + siblings + "</array>");
    const auto parsed = PropertyList::parse(bytesOf(xml));
    ASSERT_TRUE(parsed.ok()) << parsed.error().toString();
    EXPECT_EQ(parsed->asArray()->size(), 6000u);
}

} // namespace
} // namespace tarvo
