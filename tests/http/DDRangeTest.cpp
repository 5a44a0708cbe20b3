/*
 * Checks DDRange's intersection, union, ordering, and text form and parsing, where a range is a
 * location and a length. Ranges that only touch intersect in a zero-length range at the shared
 * point, while ranges with a gap give {0, 0}. Ends past 2^64 are clamped rather than wrapped. A
 * union runs from the lower start to the higher end, gap included. Ordering compares location
 * first and length second. Parsing takes the first two numeric runs in the text.
 */
#include "http/DDRange.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Largest location or length, used to probe ends that pass 2^64.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct PairCase {
    DDRange a;
    DDRange b;
    DDRange expected;
};

TEST(DDRange, Intersection) {
    // For {0, 500} and {400, 600}, the start is max(0, 400) = 400 and the end is min(500, 1000) =
    // 500, giving {400, 100}. For {1, kMax} and {0, 1}, the first end is clamped, the overlap
    // starts at 1 and the second range ends at 1, giving {1, 0}.
    const std::vector<PairCase> cases = {
        {{0, 500}, {500, 500}, {500, 0}},   // touching: length 0
        {{0, 500}, {400, 600}, {400, 100}}, // overlap
        {{400, 600}, {0, 500}, {400, 100}}, // either order
        {{0, 500}, {501, 10}, {0, 0}},      // apart
        {{501, 10}, {0, 500}, {0, 0}},
        {{10, 100}, {20, 5}, {20, 5}}, // containment
        {{10, 0}, {10, 0}, {10, 0}},
        {{0, 0}, {0, 0}, {0, 0}},
        {{kMax - 10, 100}, {kMax - 5, 1}, {kMax - 5, 1}}, // ends past 2^64 do not wrap
        {{1, kMax}, {0, 1}, {1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DDIntersectionRange(c.a, c.b), c.expected)
            << DDStringFromRange(c.a) << " & " << DDStringFromRange(c.b);
    }
}

TEST(DDRange, Union) {
    // {0, 10} and {100, 10} give {0, 110}, gap included. With {kMax - 10, 100} the end saturates
    // at kMax, so the union from 0 has length kMax.
    const std::vector<PairCase> cases = {
        {{0, 500}, {500, 500}, {0, 1000}}, {{400, 600}, {0, 500}, {0, 1000}},
        {{0, 10}, {100, 10}, {0, 110}},    {{10, 100}, {20, 5}, {10, 100}},
        {{5, 0}, {5, 0}, {5, 0}},          {{kMax - 10, 100}, {0, 1}, {0, kMax}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DDUnionRange(c.a, c.b), c.expected)
            << DDStringFromRange(c.a) << " | " << DDStringFromRange(c.b);
    }
}

TEST(DDRange, CompareByLocationThenLength) {
    struct Case {
        DDRange a;
        DDRange b;
        int expected;
    };
    // {0, kMax} sorts before {1, 0}: location decides before length is looked at.
    const std::vector<Case> cases = {
        {{0, 1}, {1, 1}, -1},      {{1, 1}, {0, 1}, 1}, {{5, 1}, {5, 2}, -1},
        {{5, 2}, {5, 1}, 1},       {{5, 2}, {5, 2}, 0}, {{0, kMax}, {1, 0}, -1},
        {{kMax, 0}, {0, kMax}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DDRangeCompare(c.a, c.b), c.expected)
            << DDStringFromRange(c.a) << " vs " << DDStringFromRange(c.b);
        // DDRangeLess must agree with a negative DDRangeCompare, which makes it usable with
        // std::sort.
        EXPECT_EQ(DDRangeLess(c.a, c.b), c.expected < 0);
    }

    std::vector<DDRange> ranges = {{9999, 1}, {0, 1}, {500, 10}, {500, 2}};
    std::sort(ranges.begin(), ranges.end(), DDRangeLess);
    EXPECT_EQ(ranges, (std::vector<DDRange>{{0, 1}, {500, 2}, {500, 10}, {9999, 1}}));
}

TEST(DDRange, StringForms) {
    EXPECT_EQ(DDStringFromRange({0, 500}), "{0, 500}");
    EXPECT_EQ(DDStringFromRange({kMax, kMax}), "{18446744073709551615, 18446744073709551615}");

    struct Case {
        std::string text;
        DDRange expected;
    };
    // The first numeric run is the location and the second the length, and a missing run reads as
    // 0. In "a1b2c3" the third run is ignored. In "{5+6, 7}" the "+6" belongs to the first run, so
    // the length comes from 7.
    const std::vector<Case> cases = {
        {"{0, 500}", {0, 500}},
        {"{18446744073709551615, 7}", {kMax, 7}},
        {"12", {12, 0}},
        {"", {0, 0}},
        {"no digits", {0, 0}},
        {"a1b2c3", {1, 2}},
        {"{+5, +6}", {5, 6}},
        {"{5+6, 7}", {5, 7}},                  // a run is read as far as it is a number
        {"{+, 7}", {0, 7}},                    // a run without digits gives 0
        {"{99999999999999999999, 3}", {0, 3}}, // as does one out of range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DDRangeFromString(c.text), c.expected) << c.text;
    }
    // Formatting then parsing gives back the same range, including at kMax.
    for (const DDRange range : {DDRange{0, 0}, DDRange{123, 456}, DDRange{kMax, 1}}) {
        EXPECT_EQ(DDRangeFromString(DDStringFromRange(range)), range);
    }
}

} // namespace
} // namespace tarvo
