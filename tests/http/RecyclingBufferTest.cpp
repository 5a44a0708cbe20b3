/*
 * Tests that a RecyclingBuffer hands out net::SocketData views that share ownership of one
 * reusable byte block. Each fill prepares space, copies text in and commits it, and the view it
 * returns keeps those bytes alive. The block is written over again only once no view refers to it,
 * even when the last view is released on another thread. With a ReadBufferPool, the memory goes
 * back to the pool once the buffer and its last view are both gone. The pool's limits on buffer
 * count and size are checked on their own.
 */
#include "http/RecyclingBuffer.h"

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Prepares exactly the text's length and commits the same length, so the returned view covers this
// text and nothing else.
net::SocketData fill(RecyclingBuffer& buffer, const std::string& text) {
    std::uint8_t* bytes = buffer.prepare(text.size());
    EXPECT_NE(bytes, nullptr);
    std::memcpy(bytes, text.data(), text.size());
    return buffer.commit(text.size());
}

TEST(RecyclingBuffer, ReusesTheBufferOnceEveryViewIsReleased) {
    RecyclingBuffer buffer;
    const std::uint8_t* first = nullptr;
    {
        // The view and its copy both end at the closing brace, so no holder remains when the next
        // fill runs.
        const auto view = fill(buffer, "hello");
        first = view.data();
        const auto copy = view;
        EXPECT_EQ(copy.text(), "hello");
    }
    const auto again = fill(buffer, "world");
    // An equal address shows that "world" was written over the released "hello" memory rather than
    // into a new block.
    EXPECT_EQ(again.data(), first);
    EXPECT_EQ(again.text(), "world");
}

TEST(RecyclingBuffer, AViewStillHeldKeepsItsBytes) {
    RecyclingBuffer buffer;
    // held is still alive during the second fill, so that fill must go to other memory and leave
    // "first piece" intact.
    const auto held = fill(buffer, "first piece");
    const auto next = fill(buffer, "second");
    EXPECT_NE(next.data(), held.data());
    EXPECT_EQ(held.text(), "first piece");
    EXPECT_EQ(next.text(), "second");
}

TEST(RecyclingBuffer, ViewsOutliveTheBuffer) {
    net::SocketData view;
    {
        RecyclingBuffer buffer;
        // The buffer is destroyed at the brace, and from then on the view alone keeps "kept"
        // readable.
        view = fill(buffer, "kept");
    }
    EXPECT_EQ(view.text(), "kept");
}

TEST(RecyclingBuffer, ViewsReleasedOnOtherThreadsHandTheBufferBack) {
    RecyclingBuffer buffer;
    // The view of this 32-byte fill is a temporary released at once. Every later "piece N" text is
    // shorter, so each round should land at this same address.
    const std::uint8_t* first = fill(buffer, std::string(32, 's')).data();
    for (int round = 0; round < 50; ++round) {
        const std::string text = "piece " + std::to_string(round);
        auto view = fill(buffer, text);
        EXPECT_EQ(view.data(), first);
        std::string seen;
        // The view is moved into the thread and reset there, so the release that frees the block
        // happens off the test thread; join orders it before the next round's fill.
        std::thread writer([&seen, held = std::move(view)]() mutable {
            seen = std::string(held.text());
            held = {};
        });
        writer.join();
        EXPECT_EQ(seen, text);
    }
}

// The views of the first two fills are temporaries dropped at once. The capacity stays at the
// largest fill, 4000, even after a one-byte fill, and commit(0) yields an empty view.
TEST(RecyclingBuffer, GrowsToTheLargestFillAndKeepsThatSize) {
    ReadBufferPool pool;
    RecyclingBuffer buffer(pool);
    fill(buffer, std::string(100, 'a'));
    fill(buffer, std::string(4000, 'b'));
    const auto small = fill(buffer, "c");
    EXPECT_EQ(buffer.capacity(), 4000u);
    EXPECT_EQ(small.size(), 1u);
    EXPECT_TRUE(buffer.commit(0).empty());
}

TEST(RecyclingBuffer, ABufferOutlivedByNothingGoesBackToItsPoolUncleared) {
    ReadBufferPool pool;
    const std::uint8_t* first = nullptr;
    {
        RecyclingBuffer buffer(pool);
        const auto view = fill(buffer, "left over bytes");
        first = view.data();
        // While the buffer or its view is alive, nothing has been returned to the pool.
        EXPECT_EQ(pool.size(), 0u);
    }
    EXPECT_EQ(pool.size(), 1u);
    // The next response's buffer is the same memory, written over only as
    // far as it fills it.
    RecyclingBuffer next(pool);
    const auto view = fill(next, "new");
    EXPECT_EQ(view.data(), first);
    EXPECT_EQ(view.text(), "new");
    // Reading 15 bytes where only "new" was committed shows the stale tail: "left over bytes" with
    // its first three bytes replaced gives "newt over bytes".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data()), 15), "newt over bytes");
    EXPECT_EQ(pool.size(), 0u);
}

TEST(RecyclingBuffer, AHeldViewReturnsItsBufferToThePoolWhenReleased) {
    ReadBufferPool pool;
    net::SocketData held;
    {
        RecyclingBuffer buffer(pool);
        held = fill(buffer, "queued on a socket");
    }
    // The buffer is gone but held still refers to the block, so the pool gets it only when held is
    // reset.
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(held.text(), "queued on a socket");
    held = {};
    EXPECT_EQ(pool.size(), 1u);
}

// An oversize buffer and an empty one are both dropped. Of kMaxBuffers + 2 full-size returns, only
// kMaxBuffers are kept. take(16) gives back a kept buffer at its full size, not trimmed to 16.
TEST(ReadBufferPool, KeepsABoundedNumberOfBuffersOfBoundedSize) {
    ReadBufferPool pool;
    pool.giveBack(std::vector<std::uint8_t>(ReadBufferPool::kMaxBufferSize + 1));
    pool.giveBack(std::vector<std::uint8_t>());
    EXPECT_EQ(pool.size(), 0u);
    for (std::size_t i = 0; i < ReadBufferPool::kMaxBuffers + 2; ++i) {
        pool.giveBack(std::vector<std::uint8_t>(ReadBufferPool::kMaxBufferSize));
    }
    EXPECT_EQ(pool.size(), ReadBufferPool::kMaxBuffers);
    EXPECT_EQ(pool.take(16).size(), ReadBufferPool::kMaxBufferSize);
    EXPECT_EQ(pool.size(), ReadBufferPool::kMaxBuffers - 1);

    // A kept buffer smaller than asked for grows to the length.
    ReadBufferPool small;
    // An 8-byte kept buffer is resized to the 16 asked for and taken out of the pool.
    small.giveBack(std::vector<std::uint8_t>(8));
    EXPECT_EQ(small.take(16).size(), 16u);
    EXPECT_EQ(small.size(), 0u);
}

} // namespace
} // namespace tarvo
