/*
 * Exercises DispatchSource, which watches a descriptor for reading or writing and runs an event
 * handler on a DispatchQueue, over pipes, socket pairs and a listening TCP socket. Most tests wrap
 * the source in CountedSource, which records data() at each firing and counts event and cancel
 * runs with EventCounter. A test can then wait for a given count and, after settle, check that no
 * further run came. Together the tests fix the lifecycle callers rely on: a source starts
 * suspended and fires only while resumed, suspending or cancelling on its queue beats a firing
 * already queued, the cancel handler runs once and after any running event handler, and the
 * caller's descriptor stays open.
 */
#include "platform/dispatch/DispatchSource.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace tarvo::dispatch {
namespace {

using namespace std::chrono_literals;
using test::DescriptorPair;
using test::EventCounter;
using test::flush;
using test::Gate;
using test::settle;

using Kind = DispatchSource::Kind;

// A source on its own queue whose handlers count their runs. The event
// handler runs `onEvent` (by default: read everything and remember data()).
struct CountedSource {
    // data() is recorded before onEvent, so each entry is what was pending before the handler read
    // anything. fired is counted last, so a test woken by waitFor(n) knows the nth run has
    // finished its reads.
    CountedSource(int fd, Kind kind, DispatchSource::Data measure = DispatchSource::Data::Measured)
        : queue(DispatchQueue::create("source")),
          source(DispatchSource::create(fd, kind, queue, measure)) {
        source->setEventHandler([this] {
            data.push_back(source->data());
            if (onEvent) {
                onEvent();
            }
            fired.add();
        });
        source->setCancelHandler([this] { cancelled.add(); });
    }
    // Dropping the source cancels it whatever its suspension. It is dropped
    // on its queue, so that no event handler still running there reads
    // `source` while it changes; the flush lets the cancel handler run while
    // the counters still exist.
    ~CountedSource() {
        queue->sync([this] { source.reset(); });
        flush(*queue);
    }
    CountedSource(const CountedSource&) = delete;
    CountedSource& operator=(const CountedSource&) = delete;

    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<DispatchSource> source;
    std::function<void()> onEvent;
    std::vector<std::size_t> data; // touched on the queue only
    EventCounter fired;
    EventCounter cancelled;
};

// Fails unless every byte goes in one write call. A short write into a full non-blocking pipe
// counts as a failure.
void writeBytes(int fd, std::size_t count) {
    const std::string bytes(count, 'x');
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(count));
}

// Stops at end of stream (0) or at -1. On the non-blocking descriptors DescriptorPair makes, -1
// means nothing is left, so this never blocks.
void readAll(int fd) {
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

// One test parameter: a label plus the factory for the descriptor pair, so each ReadSourceTest
// runs on both a pipe and a socket pair.
struct Channel {
    const char* name;
    DescriptorPair (*make)();
};

// Lets gtest show the channel by its name in failure output instead of dumping the struct's bytes.
void PrintTo(const Channel& channel, std::ostream* out) {
    *out << channel.name;
}

class ReadSourceTest : public ::testing::TestWithParam<Channel> {};

INSTANTIATE_TEST_SUITE_P(Channels, ReadSourceTest,
                         ::testing::Values(Channel{"pipe", &DescriptorPair::pipe},
                                           Channel{"socketpair", &DescriptorPair::socketPair}),
                         [](const auto& channel) { return std::string(channel.param.name); });

// The 5 bytes are written before resume, so the first firing must report exactly 5. The 1234 bytes
// arrive while suspended and must show up as one later firing of 1234, not a running total.
TEST_P(ReadSourceTest, FiresWithTheBytesAvailableOnlyWhileResumed) {
    DescriptorPair pair = GetParam().make();
    ASSERT_GE(pair.first, 0);
    CountedSource s(pair.first, Kind::Read);
    s.onEvent = [&] { readAll(pair.first); };

    writeBytes(pair.second, 5);
    settle(*s.queue);
    EXPECT_EQ(s.fired.count(), 0) << "a source is created suspended";
    s.source->resume();
    ASSERT_TRUE(s.fired.waitFor(1));

    // Suspending on the queue puts it between handler runs, so no firing of the first batch can
    // slip past it.
    s.queue->sync([&] { s.source->suspend(); });
    writeBytes(pair.second, 1234);
    settle(*s.queue);
    EXPECT_EQ(s.fired.count(), 1) << "a suspended source fired";
    s.source->resume();
    ASSERT_TRUE(s.fired.waitFor(2));

    // The handler drained the descriptor each time, so any third firing would be spurious.
    settle(*s.queue);
    EXPECT_EQ(s.fired.count(), 2) << "fired without anything to read";
    s.queue->sync([&] { EXPECT_EQ(s.data, (std::vector<std::size_t>{5, 1234})); });
}

// With Unmeasured, data() stays 0 at every firing, yet each arrival (5 bytes, then 7) still brings
// exactly one run.
TEST_P(ReadSourceTest, AnUnmeasuredSourceFiresWithoutCountingTheBytes) {
    DescriptorPair pair = GetParam().make();
    CountedSource s(pair.first, Kind::Read, DispatchSource::Data::Unmeasured);
    s.onEvent = [&] { readAll(pair.first); };
    s.source->resume();
    writeBytes(pair.second, 5);
    ASSERT_TRUE(s.fired.waitFor(1));
    writeBytes(pair.second, 7);
    ASSERT_TRUE(s.fired.waitFor(2));
    settle(*s.queue);
    EXPECT_EQ(s.fired.count(), 2) << "fired without anything to read";
    s.queue->sync([&] { EXPECT_EQ(s.data, (std::vector<std::size_t>{0, 0})); });
}

// A handler that read everything and says so lets the next wait skip the
// look at the descriptor; bytes that arrive while it runs, or at any later
// time, must still bring it back.
TEST_P(ReadSourceTest, ADrainedUnmeasuredSourceSeesEveryLaterArrival) {
    // Trace: the first 5 bytes bring run 1 and the next 5 bytes bring run 2. Run 2 writes one byte
    // after marking itself drained, which must bring run 3. Then the loop's 36 single-byte writes
    // must bring runs 4 to 39, one each.
    DescriptorPair pair = GetParam().make();
    CountedSource s(pair.first, Kind::Read, DispatchSource::Data::Unmeasured);
    s.onEvent = [&] {
        readAll(pair.first);
        s.source->markDrained();
        // data already holds this run's entry, because the event handler pushes it before calling
        // onEvent, so size 2 means the second run.
        if (s.data.size() == 2) {
            writeBytes(pair.second, 1); // arrives after the drain, before the wait
        }
    };
    s.source->resume();
    writeBytes(pair.second, 5);
    ASSERT_TRUE(s.fired.waitFor(1));
    writeBytes(pair.second, 5);
    ASSERT_TRUE(s.fired.waitFor(3)) << "the byte written inside the handler was lost";
    for (int i = 4; i < 40; ++i) {
        writeBytes(pair.second, 1);
        ASSERT_TRUE(s.fired.waitFor(i)) << "arrival " << i << " was lost";
    }
    char byte;
    // With the write end still open, an empty non-blocking read gives -1 rather than 0.
    EXPECT_EQ(::read(pair.first, &byte, 1), -1) << "a byte was left unread";
}

// A source that stays readable fires again after its handler returns. With one byte read per run,
// the measured counts go 10, 9, 8, and the suspend in run 3 stops it with 7 bytes unread.
TEST_P(ReadSourceTest, FiresAgainAfterTheHandlerWhileDataRemains) {
    DescriptorPair pair = GetParam().make();
    CountedSource s(pair.first, Kind::Read);
    // Reads one byte per run: the rest keeps the descriptor readable.
    s.onEvent = [&] {
        char byte;
        ASSERT_EQ(::read(pair.first, &byte, 1), 1);
        if (s.data.size() == 3) {
            s.source->suspend();
        }
    };
    writeBytes(pair.second, 10);
    s.source->resume();
    ASSERT_TRUE(s.fired.waitFor(3));
    settle(*s.queue);
    EXPECT_EQ(s.fired.count(), 3);
    s.queue->sync([&] { EXPECT_EQ(s.data, (std::vector<std::size_t>{10, 9, 8})); });
}

// Eight overlapping cancels must yield one cancel handler run. Afterwards new data brings no
// event, and the 3 bytes stay readable by the caller.
TEST_P(ReadSourceTest, CancelHandlerRunsOnceUnderConcurrentCancelsAndLeavesTheDescriptorOpen) {
    DescriptorPair pair = GetParam().make();
    CountedSource s(pair.first, Kind::Read);
    s.source->resume();
    test::callAtOnce(8, [&] { s.source->cancel(); });
    ASSERT_TRUE(s.cancelled.waitFor(1));
    writeBytes(pair.second, 3);
    settle(*s.queue);
    EXPECT_EQ(s.cancelled.count(), 1);
    EXPECT_EQ(s.fired.count(), 0);
    EXPECT_TRUE(s.source->isCancelled());
    char buffer[8];
    EXPECT_EQ(::read(pair.first, buffer, sizeof buffer), 3) << "the caller's descriptor was closed";
}

// Closing the write end makes the read end readable with 0 bytes pending. The handler suspends
// because that state never clears and would keep firing.
TEST_P(ReadSourceTest, EndOfStreamFiresWithZeroBytes) {
    DescriptorPair pair = GetParam().make();
    CountedSource s(pair.first, Kind::Read);
    s.onEvent = [&] { s.source->suspend(); };
    ::close(pair.second);
    // Marks the end as closed so DescriptorPair's destructor does not close it a second time.
    pair.second = -1;
    s.source->resume();
    ASSERT_TRUE(s.fired.waitFor(1));
    s.queue->sync([&] { EXPECT_EQ(s.data, (std::vector<std::size_t>{0})); });
}

// The data arrives while the queue is busy, so the firing waits behind the
// block; suspending or cancelling inside that block must still win.
TEST(DispatchSource, SuspendOrCancelOnTheQueueStopsAFiringAlreadyQueued) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "suspend");
        DescriptorPair pair = DescriptorPair::pipe();
        CountedSource s(pair.first, Kind::Read);
        s.onEvent = [&] { readAll(pair.first); };
        // The sync block holds the queue while the 3 bytes arrive; the 30 ms sleep gives the
        // source time to queue its firing behind the block.
        s.queue->sync([&] {
            s.source->resume();
            writeBytes(pair.second, 3);
            std::this_thread::sleep_for(30ms);
            if (cancel) {
                s.source->cancel();
            } else {
                s.source->suspend();
            }
        });
        settle(*s.queue);
        EXPECT_EQ(s.fired.count(), 0);
        EXPECT_EQ(s.cancelled.count(), cancel ? 1 : 0);
    }
}

// The gates stop the event handler midway while cancel is called from the test thread. The cancel
// handler records whether that run had finished.
TEST(DispatchSource, CancelHandlerWaitsForTheRunningEventHandler) {
    DescriptorPair pair = DescriptorPair::pipe();
    CountedSource s(pair.first, Kind::Read);
    Gate inHandler;
    Gate release;
    std::atomic<bool> handlerDone{false};
    bool handlerDoneAtCancel = false;
    s.onEvent = [&] {
        readAll(pair.first);
        inHandler.open();
        release.waitFor();
        handlerDone = true;
    };
    // Replaces CountedSource's cancel handler but still adds to cancelled, so the counter stays
    // meaningful.
    s.source->setCancelHandler([&] {
        handlerDoneAtCancel = handlerDone;
        s.cancelled.add();
    });
    writeBytes(pair.second, 1);
    s.source->resume();
    ASSERT_TRUE(inHandler.waitFor());
    s.source->cancel();
    release.open();
    ASSERT_TRUE(s.cancelled.waitFor(1));
    EXPECT_TRUE(handlerDoneAtCancel);
}

// Cancelling a never-resumed source queues nothing, as the flush shows. Only the resume lets the
// cancel handler run.
TEST(DispatchSource, CancelWhileSuspendedRunsTheCancelHandlerOnlyAfterResume) {
    DescriptorPair pair = DescriptorPair::pipe();
    CountedSource s(pair.first, Kind::Read);
    s.source->cancel();
    flush(*s.queue);
    EXPECT_EQ(s.cancelled.count(), 0);
    s.source->resume();
    ASSERT_TRUE(s.cancelled.waitFor(1));
    EXPECT_EQ(s.fired.count(), 0);
}

// The socket layer closes the descriptor in the cancel handlers; the peer
// must then see the connection end, which it would not if the source kept a
// reference to the socket open.
TEST(DispatchSource, ReadAndWriteSourcesShareADescriptorAndReleaseIt) {
    DescriptorPair pair = DescriptorPair::socketPair();
    auto queue = DispatchQueue::create("socket");
    auto reader = DispatchSource::create(pair.first, Kind::Read, queue);
    auto writer = DispatchSource::create(pair.first, Kind::Write, queue);
    ASSERT_TRUE(reader && writer);
    EventCounter events;
    EventCounter closed;
    int cancels = 0;
    const int fd = pair.first;
    // Hands the descriptor to the cancel handlers, so DescriptorPair's destructor does not also
    // close it.
    pair.first = -1;
    for (const auto& source : {reader, writer}) {
        source->setCancelHandler([&, fd] {
            // Whichever cancel handler runs second closes the socket, so neither source is left
            // watching a closed descriptor.
            if (++cancels == 2) {
                ::close(fd);
                closed.add();
            }
        });
    }
    reader->setEventHandler([&] {
        readAll(fd);
        events.add();
    });
    std::weak_ptr<DispatchSource> weakWriter = writer;
    // A weak pointer keeps the handler stored in writer from owning writer. The writer suspends
    // itself because an idle socket stays writable and would fire without end.
    writer->setEventHandler([&, weakWriter] {
        EXPECT_GT(weakWriter.lock()->data(), 0U);
        weakWriter.lock()->suspend();
        events.add();
    });
    writeBytes(pair.second, 7);
    reader->resume();
    writer->resume();
    ASSERT_TRUE(events.waitFor(2));
    // The writer is suspended from its own run, and a suspended source holds back its cancel
    // handler until resumed, so it is resumed before being cancelled.
    queue->sync([&] {
        writer->resume();
        reader->cancel();
        writer->cancel();
    });
    ASSERT_TRUE(closed.waitFor(1));
    char byte;
    // 0 is end of stream on the peer, which needs every reference to the socket closed.
    EXPECT_EQ(::read(pair.second, &byte, 1), 0) << "the peer did not see the close";
}

TEST(DispatchSource, WriteSourceFiresWhileWritableAndStopsWhenThePipeIsFull) {
    DescriptorPair pair = DescriptorPair::pipe();
    CountedSource s(pair.second, Kind::Write);
    EventCounter full;
    const std::string chunk(4096, 'y');
    // Pipe capacity on Linux, used below to bound the first reported room.
    const int capacity = ::fcntl(pair.second, F_GETPIPE_SZ);
    // Fills the pipe in one run; the source cannot fire again until the
    // reader makes room.
    s.onEvent = [&] {
        // Writes 4096-byte chunks until write fails, which on this non-blocking pipe means it is
        // full. The 1000 tries only bound the loop.
        for (int i = 0; i < 1000; ++i) {
            if (::write(pair.second, chunk.data(), chunk.size()) < 0) {
                full.add();
                return;
            }
        }
    };
    s.source->resume();
    ASSERT_TRUE(full.waitFor(1));
    // The first settle lets a firing queued around the fill finish. The second shows that no more
    // come while the pipe stays full.
    settle(*s.queue);
    const int atFull = s.fired.count();
    settle(*s.queue);
    EXPECT_EQ(s.fired.count(), atFull) << "fired while the pipe was full";
    // The room reported before the first run: some, and no more than the pipe holds.
    s.queue->sync([&] {
        ASSERT_FALSE(s.data.empty());
        EXPECT_GT(s.data.front(), 0U);
        EXPECT_LE(s.data.front(), static_cast<std::size_t>(capacity));
    });

    readAll(pair.first);
    // Emptying the pipe makes room, which must bring one more firing.
    EXPECT_TRUE(s.fired.waitFor(atFull + 1));
}

TEST(DispatchSource, ListeningSocketReportsAPendingConnection) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // Port left 0 so the system picks one; getsockname reads it back so the clients can connect.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    CountedSource s(listener, Kind::Read);
    std::vector<int> accepted;
    s.onEvent = [&] {
        // Accepts until the non-blocking listener has none pending, so one run may take both
        // connections.
        for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            accepted.push_back(fd);
        }
    };
    s.source->resume();
    std::vector<int> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(clients.back(), reinterpret_cast<sockaddr*>(&address), sizeof address),
                  0);
    }
    ASSERT_TRUE(s.fired.waitFor(1));
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    // accepted is touched only on the queue, so it is read through syncResult. Both connections
    // may land in one run or two.
    while (s.queue->syncResult([&] { return accepted.size(); }) < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    s.queue->sync([&] {
        EXPECT_EQ(accepted.size(), 2U);
        for (std::size_t value : s.data) {
            // A readable listener reports at least one pending connection.
            EXPECT_GE(value, 1U);
        }
    });
    // The source is cancelled and its queue flushed before the accepted descriptors and the
    // listener are closed.
    s.source->cancel();
    flush(*s.queue);
    for (int fd : accepted) {
        ::close(fd);
    }
    for (int fd : clients) {
        ::close(fd);
    }
    ::close(listener);
}

TEST(DispatchSource, CreateRefusesABadDescriptorOrQueue) {
    auto queue = DispatchQueue::create("bad");
    // Takes the number of a pipe end that is closed when the pair leaves the inner scope.
    int closed = -1;
    {
        DescriptorPair pair = DescriptorPair::pipe();
        closed = pair.first;
    }
    for (int fd : {-1, closed}) {
        errno = 0;
        // Both -1 and a closed descriptor must be refused with EBADF; a null queue is refused as
        // well, with errno left unchecked.
        EXPECT_EQ(DispatchSource::create(fd, Kind::Read, queue), nullptr) << fd;
        EXPECT_EQ(errno, EBADF) << fd;
    }
    DescriptorPair pair = DescriptorPair::pipe();
    EXPECT_EQ(DispatchSource::create(pair.first, Kind::Read, nullptr), nullptr);
}

// Resumed sources with nothing to report and a far timer must leave the
// process asleep; a polling loop would burn a whole core here.
TEST(DispatchSource, IdleSourcesUseNoProcessorTime) {
    DescriptorPair pipe = DescriptorPair::pipe();
    DescriptorPair sockets = DescriptorPair::socketPair();
    CountedSource onPipe(pipe.first, Kind::Read);
    CountedSource onSocket(sockets.first, Kind::Read);
    onPipe.source->resume();
    onSocket.source->resume();
    flush(*onPipe.queue);

    // Sums user and system time for the whole process, so any thread spinning in the sources would
    // show in the 300 ms window.
    const auto cpuTime = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    const auto before = cpuTime();
    std::this_thread::sleep_for(300ms);
    const auto used = cpuTime() - before;
    EXPECT_LT(used, 100ms);
    EXPECT_EQ(onPipe.fired.count() + onSocket.fired.count(), 0);
}

} // namespace
} // namespace tarvo::dispatch
