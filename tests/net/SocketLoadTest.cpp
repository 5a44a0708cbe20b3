#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/GCDAsyncSocket.h"
#include "tests/net/SocketTestSupport.h"

extern char** environ;

namespace tarvo::net::test {
namespace {

constexpr std::size_t kConnections = 1000;

// Each connection and its accepted socket take a descriptor apiece.
bool raiseDescriptorLimit(rlim_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur >= needed) {
        return true;
    }
    if (limit.rlim_max < needed) {
        return false;
    }
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

TEST(SocketLoad, AThousandConcurrentConnectionsAreServedAndLeaveNoDescriptor) {
    if (!raiseDescriptorLimit(2 * kConnections + 256)) {
        GTEST_SKIP() << "the descriptor limit is too low for this test";
    }
    warmUpReactor();
    auto delegate = std::make_shared<RecordingDelegate>();
    // An echo server: one line in, the same line out, then close.
    delegate->onAccept = [](const std::shared_ptr<GCDAsyncSocket>& sock) {
        sock->readDataToData(GCDAsyncSocket::CRLFData(), 20.0, 1);
    };
    delegate->onRead = [](const RecordingDelegate::Read& read) {
        read.sock->writeData(read.data, 20.0, 2);
        read.sock->disconnectAfterWriting();
    };
    auto listener = GCDAsyncSocket::create(delegate, delegate->queue);
    const std::uint16_t port = listenOnLoopback(listener);
    const std::size_t baseline = openDescriptorCount();

    std::vector<LoopbackClient> clients;
    clients.reserve(kConnections);
    for (std::size_t i = 0; i < kConnections; ++i) {
        clients.emplace_back("127.0.0.1", port);
        ASSERT_TRUE(clients.back().connected()) << "client " << i;
    }
    for (std::size_t i = 0; i < kConnections; ++i) {
        ASSERT_TRUE(clients[i].send("line " + std::to_string(i) + "\r\n"));
    }
    for (std::size_t i = 0; i < kConnections; ++i) {
        EXPECT_EQ(clients[i].receiveToEnd(), "line " + std::to_string(i) + "\r\n");
    }
    clients.clear();

    ASSERT_TRUE(delegate->waitUntil([&] { return delegate->disconnects.size() == kConnections; }));
    {
        auto guard = delegate->lock();
        EXPECT_EQ(delegate->accepted.size(), kConnections);
        EXPECT_EQ(delegate->writes.size(), kConnections);
        for (const auto& disconnect : delegate->disconnects) {
            EXPECT_FALSE(disconnect.error.has_value()) << disconnect.error->toString();
        }
        delegate->accepted.clear();
        delegate->reads.clear();
        delegate->disconnects.clear();
    }
    EXPECT_TRUE(waitForDescriptorCountAtMost(baseline))
        << openDescriptorCount() << " open, " << baseline << " at the start";
    listener->disconnect();
}

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Readiness sources with nothing to do must be suspended: a level-triggered
// source left running on unread bytes or on a writable descriptor would keep
// a worker busy without end.
TEST(SocketLoad, IdleSocketsUseNoCpu) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto listener = GCDAsyncSocket::create(delegate, delegate->queue);
    const std::uint16_t port = listenOnLoopback(listener);

    LoopbackClient unreadClient("127.0.0.1", port); // bytes arrive, no read is queued
    auto unread = delegate->acceptedSocket(0);
    // A write that outgrew the socket buffer, so the write source had to run.
    LoopbackClient writtenClient("127.0.0.1", port);
    auto written = delegate->acceptedSocket(1);
    LoopbackClient halfClosedClient("127.0.0.1", port); // the peer ended its side
    auto halfClosed = delegate->acceptedSocket(2);
    ASSERT_TRUE(unread && written && halfClosed);

    ASSERT_TRUE(unreadClient.send(std::string(1000, 'u')));
    unread->readDataToLength(10, -1, 1); // takes part of the bytes, leaves the rest
    const std::size_t large = 8 << 20;
    written->writeData(SocketData::copyOf(std::string(large, 'w')), -1, 2);
    EXPECT_EQ(writtenClient.receive(large).size(), large);
    halfClosed->setAutoDisconnectOnClosedReadStream(false);
    halfClosed->performBlock([] {});
    halfClosedClient.shutdownWrite();
    ASSERT_TRUE(delegate->waitUntil([&] {
        return !delegate->reads.empty() && !delegate->writes.empty() &&
               delegate->readStreamClosures == 1;
    }));

    const double before = processCpuSeconds();
    std::this_thread::sleep_for(1s);
    const double used = processCpuSeconds() - before;
    EXPECT_LT(used, 0.3) << "CPU seconds spent in one idle second";
    EXPECT_TRUE(unread->isConnected() && written->isConnected() && halfClosed->isConnected());
    listener->disconnect();
    for (const auto& sock : {unread, written, halfClosed}) {
        sock->disconnect();
    }
}

// The helper program lowers its own descriptor limit, so that nothing else
// in this process is starved.
TEST(SocketLoad, AcceptBacksOffWhileDescriptorsRunOutAndRecovers) {
#ifdef TARVO_UBSAN_BUILD
    // Its type checks probe memory through a pipe, which a process without a
    // free descriptor cannot open: every check would fail.
    GTEST_SKIP() << "the undefined-behaviour sanitizer cannot run out of descriptors";
#endif
    const char* helper = TARVO_ACCEPT_BACKOFF_HELPER;
    char* argv[] = {const_cast<char*>(helper), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, helper, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "helper ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace tarvo::net::test
