#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/GCDAsyncSocket.h"
#include "platform/dispatch/DispatchQueue.h"

namespace tarvo::net::test {

using namespace std::chrono_literals;

// Generous: every wait in these tests ends as soon as its condition holds.
inline constexpr std::chrono::seconds kWaitLimit{20};

// A delegate that records every call and lets the test wait for them. Hooks
// run on the delegate queue, inside the call.
class RecordingDelegate : public GCDAsyncSocketDelegate {
public:
    struct Read {
        std::shared_ptr<GCDAsyncSocket> sock;
        SocketData data;
        long tag;
    };
    struct Disconnect {
        std::shared_ptr<GCDAsyncSocket> sock;
        std::optional<Error> error;
    };
    struct Question {
        long tag;
        double elapsed;
        std::size_t bytesDone;
    };

    RecordingDelegate();

    std::shared_ptr<dispatch::DispatchQueue> queue;
    bool partialProgress = false;
    std::shared_ptr<dispatch::DispatchQueue> socketQueueForAccepted;
    std::function<void(const std::shared_ptr<GCDAsyncSocket>&)> onAccept;
    std::function<void(const Read&)> onRead;
    // Answers to the read time-out question, in order; 0 once they run out.
    std::vector<double> readExtensions;

    // Waits until `predicate` (called under the lock) holds; false after kWaitLimit.
    bool waitUntil(const std::function<bool()>& predicate);
    // The n-th accepted socket (from 0), once it has arrived.
    std::shared_ptr<GCDAsyncSocket> acceptedSocket(std::size_t n = 0);
    // Waits until every call submitted to the delegate queue so far has run.
    void drain();

    // Recorded calls; read them under lock() or after a waitUntil().
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    std::vector<std::shared_ptr<GCDAsyncSocket>> accepted;
    std::vector<Read> reads;
    std::vector<long> writes;
    std::vector<std::pair<long, std::size_t>> partialReads;
    std::vector<std::pair<long, std::size_t>> partialWrites;
    std::vector<Question> readQuestions;
    std::vector<Question> writeQuestions;
    std::vector<Disconnect> disconnects;
    int readStreamClosures = 0;

    std::shared_ptr<dispatch::DispatchQueue>
    newSocketQueueForConnectionFromAddress(const std::vector<std::uint8_t>& address,
                                           const std::shared_ptr<GCDAsyncSocket>& sock) override;
    void socketDidAcceptNewSocket(const std::shared_ptr<GCDAsyncSocket>& sock,
                                  std::shared_ptr<GCDAsyncSocket> newSocket) override;
    void socketDidReadData(const std::shared_ptr<GCDAsyncSocket>& sock, const SocketData& data,
                           long tag) override;
    void socketDidWriteDataWithTag(const std::shared_ptr<GCDAsyncSocket>& sock, long tag) override;
    bool answersPartialProgress() const override { return partialProgress; }
    void socketDidReadPartialDataOfLength(const std::shared_ptr<GCDAsyncSocket>& sock,
                                          std::size_t length, long tag) override;
    void socketDidWritePartialDataOfLength(const std::shared_ptr<GCDAsyncSocket>& sock,
                                           std::size_t length, long tag) override;
    double socketShouldTimeoutReadWithTag(const std::shared_ptr<GCDAsyncSocket>& sock, long tag,
                                          double elapsed, std::size_t bytesDone) override;
    double socketShouldTimeoutWriteWithTag(const std::shared_ptr<GCDAsyncSocket>& sock, long tag,
                                           double elapsed, std::size_t bytesDone) override;
    void socketDidCloseReadStream(const std::shared_ptr<GCDAsyncSocket>& sock) override;
    void socketDidDisconnect(const std::shared_ptr<GCDAsyncSocket>& sock,
                             const std::optional<Error>& error) override;

private:
    void record(const std::function<void()>& change);
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A plain blocking TCP client on loopback; every receive gives up after
// kWaitLimit so that a broken socket fails a test instead of hanging it.
class LoopbackClient {
public:
    // Connects to `host` ("127.0.0.1" or "::1") on `port`; check connected().
    LoopbackClient(const std::string& host, std::uint16_t port);
    ~LoopbackClient();
    LoopbackClient(LoopbackClient&& other) noexcept;
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    bool send(const std::string& bytes);
    // Reads until `count` bytes came or the stream ended.
    std::string receive(std::size_t count);
    // Reads until the peer ends the stream; nullopt when it did not in time.
    std::optional<std::string> receiveToEnd();
    void shutdownWrite();
    void close();

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The number of descriptors this process has open.
std::size_t openDescriptorCount();
// Fires one timer, so that the reactor's own descriptors exist before a
// test counts descriptors.
void warmUpReactor();
// Waits (at most kWaitLimit) until at most `count` descriptors are open:
// sockets close theirs on their own queues, a moment after the close.
bool waitForDescriptorCountAtMost(std::size_t count);

// Starts `listener` on 127.0.0.1 with a free port and returns the port.
std::uint16_t listenOnLoopback(const std::shared_ptr<GCDAsyncSocket>& listener);

// A listener on loopback whose delegate records everything.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects a client and waits for the socket the listener accepted for it.
    std::pair<LoopbackClient, std::shared_ptr<GCDAsyncSocket>> connectClient();

    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<GCDAsyncSocket> listener;
    std::uint16_t port = 0;
    std::size_t clients = 0;
};

} // namespace tarvo::net::test
