/*
 * Tests the listening side of GCDAsyncSocket. It covers acceptOnInterface refusals with their
 * domain, code and message, a port conflict, listening again after a disconnect, accepting over
 * IPv6 loopback, one port shared by both families, the delegate choosing an accepted socket's
 * queue, and descriptors closing when sockets are dropped. Each test builds a RecordingDelegate
 * whose queue receives the callbacks and creates sockets with GCDAsyncSocket::create. Results are
 * checked through the delegate's recorded lists, read under its lock after waitUntil,
 * acceptedSocket or drain. The IPv6 tests skip themselves when loopbackIPv6Available reports
 * false.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/GCDAsyncSocket.h"
#include "tests/net/SocketTestSupport.h"

namespace tarvo::net::test {
namespace {

// Binding an IPv6 TCP socket to ::1 tells whether this host can serve IPv6 loopback at all. A
// failed socket() or bind() both count as unavailable, and the probe descriptor is closed before
// returning either way.
bool loopbackIPv6Available() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd == -1) {
        return false;
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The port is left at zero, so the kernel picks any free one and only the address can make
    // bind fail.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Code 1 covers configuration refusals that come before any interface is looked at. Code 2 covers
// an interface that cannot be resolved or whose only family is disabled. After every refusal the
// socket must still report itself disconnected.
TEST(SocketListen, RefusalsCarryTheirCodeAndMessage) {
    auto delegate = std::make_shared<RecordingDelegate>();
    struct Case {
        const char* name;
        std::function<std::shared_ptr<GCDAsyncSocket>()> make;
        std::optional<std::string> interface;
        int code;
        std::string description;
    };
    // "no delegate" passes an empty delegate with a valid queue, and "no delegate queue" a valid
    // delegate with a null queue.
    const Case cases[] = {
        {"no delegate", [&] { return GCDAsyncSocket::create({}, delegate->queue); }, std::nullopt,
         1, "Attempting to accept without a delegate. Set a delegate first."},
        {"no delegate queue", [&] { return GCDAsyncSocket::create(delegate, nullptr); },
         std::nullopt, 1,
         "Attempting to accept without a delegate queue. Set a delegate queue first."},
        {"both families disabled",
         [&] {
             auto sock = GCDAsyncSocket::create(delegate, delegate->queue);
             sock->setIPv4Enabled(false);
             sock->setIPv6Enabled(false);
             return sock;
         },
         std::nullopt, 1,
         "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first."},
        {"unknown interface", [&] { return GCDAsyncSocket::create(delegate, delegate->queue); },
         "no-such-interface0", 2,
         "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."},
        {"IPv4 only interface without IPv4",
         [&] {
             auto sock = GCDAsyncSocket::create(delegate, delegate->queue);
             sock->setIPv4Enabled(false);
             return sock;
         },
         "127.0.0.1", 2, "IPv4 has been disabled and specified interface doesn't support IPv6."},
        {"IPv6 only interface without IPv6",
         [&] {
             // The mirror case: ::1 offers only IPv6, so disabling IPv6 leaves nothing.
             auto sock = GCDAsyncSocket::create(delegate, delegate->queue);
             sock->setIPv6Enabled(false);
             return sock;
         },
         "::1", 2, "IPv6 has been disabled and specified interface doesn't support IPv4."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sock = c.make();
        // Port 0 asks for any free port, and an absent interface means every interface, so only
        // the socket's setup decides these refusals.
        auto result = sock->acceptOnInterface(c.interface, 0);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().domain, "GCDAsyncSocketErrorDomain");
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_EQ(result.error().description, c.description);
        EXPECT_TRUE(sock->isDisconnected());
    }
}

TEST(SocketListen, PortInUseAndSecondListenAreRefused) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto first = GCDAsyncSocket::create(delegate, delegate->queue);
    const std::uint16_t port = listenOnLoopback(first);
    ASSERT_NE(port, 0);
    EXPECT_FALSE(first->isDisconnected());
    EXPECT_FALSE(first->isConnected());

    // A second listen on a socket that is already accepting is refused with code 1, whatever
    // interface and port it names.
    auto again = first->acceptOnInterface("127.0.0.1", 0);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, 1);
    EXPECT_EQ(again.error().description,
              "Attempting to accept while connected or accepting connections. Disconnect first.");

    auto second = GCDAsyncSocket::create(delegate, delegate->queue);
    // Another socket asking for the same port fails inside bind with the POSIX EADDRINUSE code,
    // and failureReason names the failed call.
    auto busy = second->acceptOnInterface("127.0.0.1", port);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().domain, kPosixErrorDomain);
    EXPECT_EQ(busy.error().code, EADDRINUSE);
    EXPECT_EQ(busy.error().failureReason, "Error in bind() function");

    // A closed socket may listen again; no disconnect call for a listener
    // that never started.
    first->disconnect();
    EXPECT_TRUE(first->isDisconnected());
    // Once the first listener has disconnected, its port is free, so the socket that was refused
    // can now take exactly that port.
    EXPECT_TRUE(second->acceptOnInterface("127.0.0.1", port).ok());
    EXPECT_EQ(second->localPort(), port);
    // drain lets every callback already queued on the delegate queue run, so the disconnect list
    // is complete before it is read. The one entry is the first socket's, with no error because
    // its disconnect was requested.
    delegate->drain();
    auto guard = delegate->lock();
    ASSERT_EQ(delegate->disconnects.size(), 1u);
    EXPECT_EQ(delegate->disconnects[0].sock, first);
    EXPECT_FALSE(delegate->disconnects[0].error.has_value());
}

// Three ways of reaching IPv6 are tried: numeric ::1, localhost with IPv4 disabled so only its
// IPv6 address can be used, and every interface. In each case a client connects to ::1, and the
// accepted socket must be IPv6 only.
TEST(SocketListen, AcceptsOverIPv6Loopback) {
    if (!loopbackIPv6Available()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    struct Case {
        const char* name;
        std::optional<std::string> interface;
        bool disableIPv4;
    };
    const Case cases[] = {{"numeric ::1", "::1", false},
                          {"localhost without IPv4", "localhost", true},
                          {"every interface", std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto listener = GCDAsyncSocket::create(delegate, delegate->queue);
        if (c.disableIPv4) {
            listener->setIPv4Enabled(false);
        }
        ASSERT_TRUE(listener->acceptOnInterface(c.interface, 0).ok());
        // localPort6 is read because with ::1 only the IPv6 listener is bound.
        const std::uint16_t port = listener->localPort6();
        ASSERT_NE(port, 0);
        EXPECT_TRUE(listener->isIPv6());

        LoopbackClient client("::1", port);
        ASSERT_TRUE(client.connected());
        // acceptedSocket waits up to kWaitLimit for the accepted socket to be recorded and returns
        // null on timeout.
        auto sock = delegate->acceptedSocket();
        ASSERT_NE(sock, nullptr);
        EXPECT_TRUE(sock->isIPv6());
        EXPECT_FALSE(sock->isIPv4());
        EXPECT_EQ(sock->connectedHost(), "::1");
        EXPECT_EQ(sock->localPort(), port);
        // A two-byte read, tag 1, is served by the client's "ok". Waiting for it proves that data
        // flows over the accepted IPv6 connection, not just that the handshake finished.
        sock->readDataToLength(2, 5.0, 1);
        ASSERT_TRUE(client.send("ok"));
        ASSERT_TRUE(delegate->waitUntil([&] { return !delegate->reads.empty(); }));
        sock->disconnect();
        listener->disconnect();
    }
}

// localhost yields both families here. The IPv6 listener must reuse the port the kernel chose for
// IPv4 rather than pick a second one.
TEST(SocketListen, BothFamiliesShareTheChosenPort) {
    if (!loopbackIPv6Available()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    auto delegate = std::make_shared<RecordingDelegate>();
    auto listener = GCDAsyncSocket::create(delegate, delegate->queue);
    ASSERT_TRUE(listener->acceptOnInterface("localhost", 0).ok());
    EXPECT_NE(listener->localPort4(), 0);
    EXPECT_EQ(listener->localPort4(), listener->localPort6());
    listener->disconnect();
}

// newSocketQueueForConnectionFromAddress returns socketQueueForAccepted, so the accepted socket
// should run its work on that queue rather than on one of its own.
TEST(SocketListen, DelegateChoosesTheAcceptedSocketsQueue) {
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->socketQueueForAccepted = dispatch::DispatchQueue::create("test.accepted");
    auto listener = GCDAsyncSocket::create(delegate, delegate->queue);
    const std::uint16_t port = listenOnLoopback(listener);
    LoopbackClient client("127.0.0.1", port);
    auto sock = delegate->acceptedSocket();
    ASSERT_NE(sock, nullptr);
    bool onChosenQueue = false;
    // onChosenQueue is read right after performBlock returns, so this relies on performBlock
    // running the block on the socket's queue before returning.
    sock->performBlock([&] { onChosenQueue = delegate->socketQueueForAccepted->isCurrent(); });
    EXPECT_TRUE(onChosenQueue);
    EXPECT_TRUE(sock->isConnected());
    EXPECT_EQ(sock->connectedHost(), "127.0.0.1");
    EXPECT_EQ(sock->localPort(), port);

    std::string host;
    std::uint16_t peerPort = 0;
    // getHostPortFromAddress turns the peer's raw address back into a host and port that must
    // match what the socket reports. An empty address yields false.
    ASSERT_TRUE(GCDAsyncSocket::getHostPortFromAddress(sock->connectedAddress(), host, peerPort));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(peerPort, sock->connectedPort());
    EXPECT_FALSE(GCDAsyncSocket::getHostPortFromAddress({}, host, peerPort));
    sock->disconnect();
    listener->disconnect();
}

// warmUpReactor runs before the baseline is taken, so whatever the dispatch layer opens the first
// time a timer is used is already counted and not taken for a leak.
TEST(SocketListen, DroppedSocketsCloseTheirDescriptors) {
    auto acceptAndLetGo = [] {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto listener = GCDAsyncSocket::create(delegate, delegate->queue);
        const std::uint16_t port = listenOnLoopback(listener);
        LoopbackClient client("127.0.0.1", port);
        // When the lambda returns, the listener, the client and the delegate go out of scope,
        // along with the accepted socket the delegate recorded.
        ASSERT_NE(delegate->acceptedSocket(), nullptr);
        // Neither socket is disconnected: letting go of them must close both.
    };
    warmUpReactor();
    const std::size_t before = openDescriptorCount();
    acceptAndLetGo();
    // The count is polled rather than checked once, because the closes may finish on other threads
    // after the lambda has returned.
    EXPECT_TRUE(waitForDescriptorCountAtMost(before))
        << openDescriptorCount() << " open, " << before << " before";
}

} // namespace
} // namespace tarvo::net::test
