#include "platform/dispatch/InlineBlock.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace tarvo::dispatch {
namespace {

// Counts the live copies of a callable, so that a block that loses or
// doubles what it holds shows up.
struct Tracked {
    explicit Tracked(std::shared_ptr<int> counter, std::shared_ptr<int> calls)
        : live(std::move(counter)), runs(std::move(calls)) {
        ++*live;
    }
    Tracked(const Tracked& other) : live(other.live), runs(other.runs) { ++*live; }
    Tracked(Tracked&& other) noexcept : live(other.live), runs(other.runs) { ++*live; }
    ~Tracked() { --*live; }
    void operator()() const { ++*runs; }

    std::shared_ptr<int> live;
    std::shared_ptr<int> runs;
};

struct Large : Tracked {
    using Tracked::Tracked;
    std::array<char, InlineBlock::kInlineSize + 1> padding{};
};

template <typename Callable> void checkOwnership(bool expectInline) {
    auto live = std::make_shared<int>(0);
    auto runs = std::make_shared<int>(0);
    {
        InlineBlock first{Callable(live, runs)};
        EXPECT_EQ(first.isInline(), expectInline);
        EXPECT_EQ(*live, 1);
        InlineBlock second = std::move(first);
        EXPECT_FALSE(first);
        ASSERT_TRUE(second);
        EXPECT_EQ(*live, 1);
        second();
        second();
        EXPECT_EQ(*runs, 2);

        InlineBlock third;
        third = std::move(second);
        third();
        EXPECT_EQ(*runs, 3);
        EXPECT_EQ(*live, 1);
        // Assigning over a block ends what it held.
        third = InlineBlock([] {});
        EXPECT_EQ(*live, 0);
    }
    EXPECT_EQ(*live, 0);
}

TEST(InlineBlock, HoldsSmallCallablesInsideAndLargeOnesOnTheHeapWithoutLosingOrDoublingThem) {
    checkOwnership<Tracked>(true);
    checkOwnership<Large>(false);
}

TEST(InlineBlock, KeepsAQueueHopsUsualCaptureInside) {
    // What the socket hands its delegate queue: the socket, the delegate,
    // a view of the bytes read (buffer, offset, length) and a tag.
    auto owner = std::make_shared<std::string>("socket");
    std::weak_ptr<std::string> delegate = owner;
    auto bytes = std::make_shared<std::string>("GET / HTTP/1.1\r\n\r\n");
    std::size_t offset = 0;
    std::size_t length = bytes->size();
    long tag = 7;
    std::size_t seen = 0;
    InlineBlock hop([owner, delegate, bytes, offset, length, tag, &seen] {
        if (auto target = delegate.lock(); target && tag == 7) {
            seen = bytes->substr(offset, length).size();
        }
    });
    EXPECT_TRUE(hop.isInline());
    hop();
    EXPECT_EQ(seen, bytes->size());
}

TEST(InlineBlock, CallsMutableCallablesThroughAConstBlock) {
    int total = 0;
    const InlineBlock block([count = 0, &total]() mutable { total = ++count; });
    block();
    block();
    EXPECT_EQ(total, 2);
}

} // namespace
} // namespace tarvo::dispatch
