// The daemon keeps the files it served open, with their status, for the
// next request: what it answers must still follow the disk and the shares
// list exactly.

#include <chrono>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "http/HTTPDate.h"
#include "tests/server/ShareServerHarness.h"

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

std::string dateOf(std::int64_t secondsSince1970) {
    return HTTPDate::stringFromTime(
        std::chrono::sys_seconds(std::chrono::seconds(secondsSince1970)));
}

std::optional<RawHTTPClient::Response> signedGet(RawHTTPClient& client, const std::string& uri) {
    if (!client.send(requestHead(uri, ShareServerHarness::authorization(uri)))) {
        return std::nullopt;
    }
    return client.readResponse();
}

TEST(ShareFreshness, AFileChangedBetweenTwoRequestsOnOneConnectionIsServedFresh) {
    ShareServerHarness server;
    const fs::path file = server.music() / "a.mp3";
    writeFile(file, "first version");
    setModificationTime(file, 1000000000);
    ASSERT_TRUE(server.start());
    const std::string uri = "/Music/a.mp3";
    RawHTTPClient client(server.port());

    for (int i = 0; i < 2; ++i) {
        const auto first = signedGet(client, uri);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->body, "first version");
        EXPECT_EQ(first->header("last-modified"), dateOf(1000000000));
    }

    // Replaced by a rename, as editors and downloads do.
    writeFile(server.music() / "a.mp3.part", "the second, longer version");
    setModificationTime(server.music() / "a.mp3.part", 1100000000);
    fs::rename(server.music() / "a.mp3.part", file);
    const auto second = signedGet(client, uri);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body, "the second, longer version");
    EXPECT_EQ(second->header("content-length"), "26");
    EXPECT_EQ(second->header("last-modified"), dateOf(1100000000));

    // Rewritten in place: the same file, a new size and date.
    writeFile(file, "third");
    setModificationTime(file, 1200000000);
    const auto third = signedGet(client, uri);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->body, "third");
    EXPECT_EQ(third->header("last-modified"), dateOf(1200000000));

    fs::remove(file);
    const auto gone = signedGet(client, uri);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
}

TEST(ShareFreshness, ASharesListReloadIsFollowedAtOnceByNewConnections) {
    ShareServerHarness server;
    const fs::path other = server.sharesFolder() / "Other";
    const fs::path moved = server.sharesFolder() / "Music2";
    writeFile(server.music() / "a.mp3", "in the first folder");
    writeFile(moved / "a.mp3", "in the moved folder");
    writeFile(other / "b.mp3", "other share");
    ASSERT_TRUE(server.start({.shares = std::vector<ShareServerHarness::Share>{
                                  {"Music", server.music().string()}, {"Other", other.string()}}}));
    for (int i = 0; i < 2; ++i) {
        const auto b = server.get("/Other/b.mp3");
        ASSERT_TRUE(b);
        EXPECT_EQ(b->body, "other share");
        const auto a = server.get("/Music/a.mp3");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->body, "in the first folder");
    }

    server.writeSharesList({{"Music", moved.string()}});
    ASSERT_TRUE(server.reload());
    // The new list is swapped in on the server's queue after the log line;
    // wait, within a bound, until a new connection sees it.
    int attempts = 0;
    auto moveSeen = [&] {
        const auto a = server.get("/Music/a.mp3");
        return a && a->body == "in the moved folder";
    };
    while (!moveSeen() && ++attempts < 250) {
        usleep(20 * 1000);
    }
    ASSERT_LT(attempts, 250);
    const auto removed = server.get("/Other/b.mp3");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->status, 404);
    EXPECT_TRUE(removed->body.empty());
}

} // namespace
} // namespace tarvo::test
