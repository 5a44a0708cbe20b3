/*
 * Checks PlistValue's factories, typed accessors, dictionary lookup, deep equality and copying.
 * Each factory is paired with the type it should report, and every accessor is checked to answer
 * only for its own type, with null or an empty optional otherwise. sampleTree builds a nested
 * dictionary holding a dictionary and a mixed array; it is rebuilt fresh for each comparison, so
 * equality is checked on separately built trees.
 */
#include "platform/foundation/PlistValue.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using Type = PlistValue::Type;

PlistValue sampleTree() {
    // Two levels deep, with a string leaf and an array of an integer and a boolean, so lookups and
    // comparisons reach into both container kinds.
    return PlistValue::dictionary({
        {"Music", PlistValue::dictionary({{"Path", PlistValue::string("/Users/a/Music")}})},
        {"list", PlistValue::array({PlistValue::integer(1), PlistValue::boolean(true)})},
    });
}

TEST(PlistValueTest, EachFactoryGivesItsTypeAndOnlyItsOwnAccessor) {
    const std::vector<std::pair<PlistValue, Type>> cases = {
        {PlistValue::string("x"), Type::String}, {PlistValue::integer(-3), Type::Integer},
        {PlistValue::real(2.5), Type::Real},     {PlistValue::boolean(false), Type::Boolean},
        {PlistValue::date({12.5}), Type::Date},  {PlistValue::data({1, 2}), Type::Data},
        {PlistValue::array({}), Type::Array},    {PlistValue::dictionary({}), Type::Dictionary},
    };
    for (const auto& [value, type] : cases) {
        // The type is traced as a number, so a failure shows which case broke.
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_EQ(value.type(), type);
        // Pointer accessors signal "wrong type" with null and value accessors with an empty
        // optional.
        EXPECT_EQ(value.asString() != nullptr, type == Type::String);
        EXPECT_EQ(value.asInteger().has_value(), type == Type::Integer);
        EXPECT_EQ(value.asReal().has_value(), type == Type::Real);
        EXPECT_EQ(value.asBoolean().has_value(), type == Type::Boolean);
        EXPECT_EQ(value.asDate().has_value(), type == Type::Date);
        EXPECT_EQ(value.asData() != nullptr, type == Type::Data);
        EXPECT_EQ(value.asArray() != nullptr, type == Type::Array);
        EXPECT_EQ(value.asDictionary() != nullptr, type == Type::Dictionary);
    }
}

TEST(PlistValueTest, AccessorsReturnTheStoredValues) {
    EXPECT_EQ(*PlistValue::string("Zoë").asString(), "Zoë");
    // INT64_MIN checks the full signed range; the string uses a non-ASCII character.
    EXPECT_EQ(PlistValue::integer(INT64_MIN).asInteger(), INT64_MIN);
    EXPECT_EQ(PlistValue::real(-0.25).asReal(), -0.25);
    EXPECT_EQ(PlistValue::boolean(true).asBoolean(), true);
    EXPECT_EQ(PlistValue::date({-7.5}).asDate()->secondsSinceReferenceDate, -7.5);
    EXPECT_EQ(*PlistValue::data({0, 255}).asData(), (PlistValue::Data{0, 255}));
    // A default-constructed value is an empty string.
    EXPECT_EQ(PlistValue().type(), Type::String);
    EXPECT_EQ(*PlistValue().asString(), "");
}

TEST(PlistValueTest, FindLooksUpKeysOfDictionariesOnly) {
    const PlistValue tree = sampleTree();
    ASSERT_NE(tree.find("Music"), nullptr);
    EXPECT_EQ(*tree.find("Music")->find("Path")->asString(), "/Users/a/Music");
    EXPECT_EQ(tree.find("Movies"), nullptr);
    // Find answers only for dictionaries: neither an array index given as a key nor a string with
    // a matching value finds anything.
    EXPECT_EQ(tree.find("list")->find("0"), nullptr);
    EXPECT_EQ(PlistValue::string("Music").find("Music"), nullptr);
}

TEST(PlistValueTest, EqualityIsDeepAndTypeStrict) {
    EXPECT_EQ(sampleTree(), sampleTree());
    const PlistValue changedLeaf = PlistValue::dictionary({
        {"Music", PlistValue::dictionary({{"Path", PlistValue::string("/Users/b/Music")}})},
        {"list", PlistValue::array({PlistValue::integer(1), PlistValue::boolean(true)})},
    });
    EXPECT_NE(sampleTree(), changedLeaf);
    // A type-strict comparison: 1 as an integer, a real, a boolean or a date never equals another
    // type, and an empty string differs from empty data.
    EXPECT_NE(PlistValue::integer(1), PlistValue::real(1.0));
    EXPECT_NE(PlistValue::integer(1), PlistValue::boolean(true));
    EXPECT_NE(PlistValue::string(""), PlistValue::data({}));
    // Arrays must also match in length, not just in a common prefix.
    EXPECT_NE(PlistValue::array({PlistValue::integer(1)}),
              PlistValue::array({PlistValue::integer(1), PlistValue::integer(1)}));
    EXPECT_NE(PlistValue::date({1}), PlistValue::real(1));
}

TEST(PlistValueTest, CopiesShareTheirContainersAndLeaveTheOriginalAlone) {
    const PlistValue original = sampleTree();
    PlistValue copy = original;
    // Both copies return the same dictionary pointer, so a copy shares its container rather than
    // duplicating it.
    EXPECT_EQ(copy.asDictionary(), original.asDictionary());
    copy = PlistValue::integer(5);
    // Assigning a new value to the copy must leave the shared original whole.
    EXPECT_EQ(original, sampleTree());
}

} // namespace
} // namespace tarvo
