/*
 * Implements the shared helpers for the socket tests. RecordingDelegate appends every socket
 * callback to public lists under one mutex and wakes waiters. LoopbackClient is a blocking TCP
 * client over raw sockets with send and receive timeouts. Descriptor counting reads /proc/self/fd,
 * and the SocketTest fixture supplies a listener and connected pairs. Callbacks arrive on the
 * delegate's queue, while tests read the lists from their own thread only after waitUntil,
 * acceptedSocket or drain, and under lock(). The onAccept and onRead hooks run before the event is
 * recorded, so anything they queue is already in place when a waiter sees the entry.
 */
#include "tests/net/SocketTestSupport.h"

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/DispatchTimer.h"

namespace tarvo::net::test {

// queue is the delegate queue that every test passes to GCDAsyncSocket::create.
RecordingDelegate::RecordingDelegate() : queue(dispatch::DispatchQueue::create("test.delegate")) {
}

// The change is applied under the mutex, and waiters are woken after it is released so they need
// not block on the lock again.
void RecordingDelegate::record(const std::function<void()>& change) {
    {
        std::lock_guard guard(mutex_);
        change();
    }
    changed_.notify_all();
}

// The predicate runs with the mutex held, so it may read the lists directly. The result is false
// when kWaitLimit passes without the predicate becoming true.
bool RecordingDelegate::waitUntil(const std::function<bool()>& predicate) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, kWaitLimit, predicate);
}

// n counts accepted sockets in accept order. The lock is taken again after waitUntil, which is
// enough because entries are only ever appended, so index n stays valid. Null means the socket did
// not arrive in time.
std::shared_ptr<GCDAsyncSocket> RecordingDelegate::acceptedSocket(std::size_t n) {
    if (!waitUntil([&] { return accepted.size() > n; })) {
        return nullptr;
    }
    auto guard = lock();
    return accepted[n];
}

// An empty synchronous block returns only after every block already on the delegate queue has run.
void RecordingDelegate::drain() {
    queue->sync([] {});
}

// Both arguments are ignored, so every accepted socket gets the same queue.
std::shared_ptr<dispatch::DispatchQueue>
RecordingDelegate::newSocketQueueForConnectionFromAddress(const std::vector<std::uint8_t>&,
                                                          const std::shared_ptr<GCDAsyncSocket>&) {
    return socketQueueForAccepted;
}

// onAccept runs before the socket is recorded, so reads it queues are in place before
// acceptedSocket can return it.
void RecordingDelegate::socketDidAcceptNewSocket(const std::shared_ptr<GCDAsyncSocket>&,
                                                 std::shared_ptr<GCDAsyncSocket> newSocket) {
    if (onAccept) {
        onAccept(newSocket);
    }
    record([&] { accepted.push_back(std::move(newSocket)); });
}

void RecordingDelegate::socketDidReadData(const std::shared_ptr<GCDAsyncSocket>& sock,
                                          const SocketData& data, long tag) {
    Read read{sock, data, tag};
    if (onRead) {
        onRead(read);
    }
    record([&] { reads.push_back(std::move(read)); });
}

void RecordingDelegate::socketDidWriteDataWithTag(const std::shared_ptr<GCDAsyncSocket>&,
                                                  long tag) {
    record([&] { writes.push_back(tag); });
}

void RecordingDelegate::socketDidReadPartialDataOfLength(const std::shared_ptr<GCDAsyncSocket>&,
                                                         std::size_t length, long tag) {
    record([&] { partialReads.emplace_back(tag, length); });
}

void RecordingDelegate::socketDidWritePartialDataOfLength(const std::shared_ptr<GCDAsyncSocket>&,
                                                          std::size_t length, long tag) {
    record([&] { partialWrites.emplace_back(tag, length); });
}

// The k-th question is answered with readExtensions[k], and later ones with 0. With {0.2}, the
// first question gets 0.2 and the second gets 0. Answering and recording share one lock, so the
// index and the append agree.
double RecordingDelegate::socketShouldTimeoutReadWithTag(const std::shared_ptr<GCDAsyncSocket>&,
                                                         long tag, double elapsed,
                                                         std::size_t bytesDone) {
    double answer = 0;
    record([&] {
        if (readQuestions.size() < readExtensions.size()) {
            answer = readExtensions[readQuestions.size()];
        }
        readQuestions.push_back({tag, elapsed, bytesDone});
    });
    return answer;
}

// Never extends a write.
double RecordingDelegate::socketShouldTimeoutWriteWithTag(const std::shared_ptr<GCDAsyncSocket>&,
                                                          long tag, double elapsed,
                                                          std::size_t bytesDone) {
    record([&] { writeQuestions.push_back({tag, elapsed, bytesDone}); });
    return 0;
}

void RecordingDelegate::socketDidCloseReadStream(const std::shared_ptr<GCDAsyncSocket>&) {
    record([&] { ++readStreamClosures; });
}

void RecordingDelegate::socketDidDisconnect(const std::shared_ptr<GCDAsyncSocket>& sock,
                                            const std::optional<Error>& error) {
    record([&] { disconnects.push_back({sock, error}); });
}

// Only numeric hosts are accepted, tried as IPv4 first and then as IPv6. Any other string leaves
// the client unconnected with no descriptor. sin and sin6 alias the same storage, and only the
// family whose parse succeeded is filled in.
LoopbackClient::LoopbackClient(const std::string& host, std::uint16_t port) {
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* sin = reinterpret_cast<sockaddr_in*>(&address);
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &sin->sin_addr) == 1) {
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        length = sizeof *sin;
    } else if (inet_pton(AF_INET6, host.c_str(), &sin6->sin6_addr) == 1) {
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(port);
        length = sizeof *sin6;
    } else {
        return;
    }
    fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ == -1) {
        return;
    }
    // The count of kWaitLimit is taken as whole seconds for both timeouts, so a blocking send or
    // recv fails instead of hanging the test when the server stalls.
    timeval limit{kWaitLimit.count(), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
}

// The source is left with no descriptor, so its destructor closes nothing. connectClient depends
// on this when it returns the client by value.
LoopbackClient::LoopbackClient(LoopbackClient&& other) noexcept
    : fd_(other.fd_), connected_(other.connected_) {
    other.fd_ = -1;
    other.connected_ = false;
}

LoopbackClient::~LoopbackClient() {
    close();
}

// send may write fewer bytes than asked, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of SIGPIPE. An error, including the send timeout, returns false.
bool LoopbackClient::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns fewer than count bytes when the peer closes, an error occurs or the receive timeout ends
// a recv.
std::string LoopbackClient::receive(std::size_t count) {
    std::string result(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd_, result.data() + got, count - got, 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    result.resize(got);
    return result;
}

// Collects everything up to end of stream. Any error, including the receive timeout, gives
// nullopt, so a comparison with the expected text fails instead of matching a partial reply.
std::optional<std::string> LoopbackClient::receiveToEnd() {
    std::string result;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n == 0) {
            return result;
        }
        if (n < 0) {
            return std::nullopt;
        }
        result.append(chunk, static_cast<std::size_t>(n));
    }
}

// A half-close: the server sees end of stream while this client can still receive.
void LoopbackClient::shutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

// fd_ is reset so the destructor after an explicit close does not close again. connected_ keeps
// its value.
void LoopbackClient::close() {
    if (fd_ != -1) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The directory iterator holds a descriptor of its own while it counts, and that descriptor
// appears in every count alike, so comparisons between counts stay fair.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Runs one 1 ms timer to completion on a fresh queue, so whatever the dispatch layer sets up the
// first time a timer is used exists before a test takes its descriptor baseline.
void warmUpReactor() {
    auto queue = dispatch::DispatchQueue::create("test.warm-up");
    dispatch::DispatchSemaphore fired(0);
    auto timer = dispatch::DispatchTimer::create(queue);
    // The handler captures fired by reference. The cancel and the empty synchronous block before
    // returning keep it from running once fired is gone.
    timer->setEventHandler([&] { fired.signal(); });
    timer->schedule(1ms);
    timer->resume();
    EXPECT_TRUE(fired.waitFor(kWaitLimit));
    timer->cancel();
    queue->sync([] {});
}

// Polls every 5 ms until the count falls to count or below, and gives up once kWaitLimit has
// passed.
bool waitForDescriptorCountAtMost(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (openDescriptorCount() > count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Port 0 lets the kernel choose. A refused listen is recorded as a test failure with the error
// text, and localPort is still returned.
std::uint16_t listenOnLoopback(const std::shared_ptr<GCDAsyncSocket>& listener) {
    auto result = listener->acceptOnInterface("127.0.0.1", 0);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().toString());
    return listener->localPort();
}

// Every test gets its own delegate, listener and port.
void SocketTest::SetUp() {
    delegate = std::make_shared<RecordingDelegate>();
    listener = GCDAsyncSocket::create(delegate, delegate->queue);
    port = listenOnLoopback(listener);
}

// The accepted list is copied under the lock and disconnected outside it, so the callbacks those
// disconnects trigger can take the mutex in record.
void SocketTest::TearDown() {
    listener->disconnect();
    std::vector<std::shared_ptr<GCDAsyncSocket>> accepted;
    {
        auto guard = delegate->lock();
        accepted = delegate->accepted;
    }
    for (const auto& sock : accepted) {
        sock->disconnect();
    }
}

// clients is the index of the next accepted socket, which relies on connections being accepted in
// the order they were made and on one call per client.
std::pair<LoopbackClient, std::shared_ptr<GCDAsyncSocket>> SocketTest::connectClient() {
    LoopbackClient client("127.0.0.1", port);
    EXPECT_TRUE(client.connected());
    auto accepted = delegate->acceptedSocket(clients++);
    EXPECT_NE(accepted, nullptr);
    return {std::move(client), std::move(accepted)};
}

} // namespace tarvo::net::test
