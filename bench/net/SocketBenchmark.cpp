// Loopback throughput and accept rate of the asynchronous socket, each beside
// plain blocking sockets doing the same work in the same run (the ceiling).
//
//     cmake --preset release && cmake --build --preset release --target net_bench
//     build/release/bin/net_bench [rounds]
//
// Throughput: 1 GiB in 512 KiB pieces, once with the asynchronous socket
// writing to a plain reader and once with it reading (into caller buffers,
// four reads queued) from a plain writer. Accept rate: a client thread
// connects and resets 5000 times; the server only accepts and closes.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/GCDAsyncSocket.h"

namespace {

using tarvo::dispatch::DispatchQueue;
using tarvo::net::GCDAsyncSocket;
using tarvo::net::GCDAsyncSocketDelegate;
using tarvo::net::SocketData;
using Clock = std::chrono::steady_clock;

// One write or read is this many bytes; the 1 GiB total takes 2^30 / 2^19 = 2048 of them
// (kPieces).
constexpr std::size_t kPiece = 512 * 1024;
constexpr std::size_t kTotal = std::size_t{1} << 30;
constexpr std::size_t kPieces = kTotal / kPiece;
// How many reads or writes the asynchronous socket is kept busy with at once.
constexpr std::size_t kPiecesInFlight = 4;
constexpr int kConnections = 5000;
// waitFor ends the whole run after this long with no progress, instead of hanging.
constexpr auto kLimit = std::chrono::seconds(60);

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "net_bench: %s\n", what);
    std::exit(1);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Any failure to create or connect the socket ends the process through die.
int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (fd == -1 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
        die("connect failed");
    }
    return fd;
}

// A plain blocking listener on a free loopback port.
int plainListener(std::uint16_t& port) {
    // Binding port 0 lets the kernel choose a free port, which getsockname reads back. The backlog
    // of 1024 lets connections from the accept test queue up ahead of accept.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (fd == -1 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        ::listen(fd, 1024) || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length)) {
        die("plain listener failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Each send starts again at the beginning of `piece`, since only the byte count matters. The last
// one is cut to what remains, and a short send simply leads to another call.
void sendAll(int fd, std::size_t total, const std::vector<char>& piece) {
    for (std::size_t sent = 0; sent < total;) {
        const ssize_t n = ::send(fd, piece.data(), std::min(piece.size(), total - sent), 0);
        if (n <= 0) {
            die("send failed");
        }
        sent += static_cast<std::size_t>(n);
    }
}

// Bytes are read into one reusable buffer and thrown away; only the total is counted. A closed
// peer or an error ends the process.
void receiveAll(int fd, std::size_t total) {
    std::vector<char> buffer(kPiece);
    for (std::size_t got = 0; got < total;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            die("receive failed");
        }
        got += static_cast<std::size_t>(n);
    }
}

// Drives one accepted socket: keeps writes or reads in flight and counts
// what completed; `done` is signalled when the last piece is through.
class Driver : public GCDAsyncSocketDelegate {
public:
    // All delegate callbacks run on this queue. timedTransfer runs an empty sync on it at the end,
    // so no callback still touches a caller's locals after the caller returns.
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("bench.delegate");
    // Called with each kept accepted socket to queue its first writes or reads.
    std::function<void(const std::shared_ptr<GCDAsyncSocket>&)> start;
    // Called after every completed write or read, with that operation's tag, to queue the next
    // one.
    std::function<void(const std::shared_ptr<GCDAsyncSocket>&, long)> next;
    std::atomic<int> accepted{0};
    // When false, accepted sockets are neither stored nor started; the accept benchmark only needs
    // the count of signals.
    bool keepAccepted = true;

    void socketDidAcceptNewSocket(const std::shared_ptr<GCDAsyncSocket>&,
                                  std::shared_ptr<GCDAsyncSocket> newSocket) override {
        accepted.fetch_add(1);
        if (keepAccepted) {
            sock = newSocket;
            if (start) {
                start(newSocket);
            }
        }
        // Every accept signals once, kept or not, so waitFor(n) returns after the n-th accept.
        signal();
    }
    void socketDidWriteDataWithTag(const std::shared_ptr<GCDAsyncSocket>& s, long tag) override {
        next(s, tag);
    }
    void socketDidReadData(const std::shared_ptr<GCDAsyncSocket>& s, const SocketData&,
                           long tag) override {
        next(s, tag);
    }

    // Signals are counted cumulatively under the mutex. In the reader test the accept is signal 1
    // and the last completed read is signal 2.
    void signal() {
        std::lock_guard guard(mutex);
        ++signals;
        changed.notify_all();
    }
    void waitFor(int count) {
        std::unique_lock guard(mutex);
        // The predicate form returns at once if the count was already reached before the wait, and
        // it ignores spurious wakeups.
        if (!changed.wait_for(guard, kLimit, [&] { return signals >= count; })) {
            die("timed out");
        }
    }

    // The last kept accepted socket; timedTransfer disconnects it after the transfer.
    std::shared_ptr<GCDAsyncSocket> sock;
    std::mutex mutex;
    std::condition_variable changed;
    int signals = 0;
};

// One listener and one accepted socket driven by `driver`; the port.
std::shared_ptr<GCDAsyncSocket> listen(const std::shared_ptr<Driver>& driver, std::uint16_t& port) {
    auto listener = GCDAsyncSocket::create(driver, driver->queue);
    // Port 0 on loopback: the kernel picks the port, and localPort reads it back.
    if (!listener->acceptOnInterface("127.0.0.1", 0).ok()) {
        die("listen failed");
    }
    port = listener->localPort();
    return listener;
}

// Connects a plain client to a listener driven by `driver`, times
// `transfer` on the client's descriptor, and tears everything down.
double timedTransfer(const std::shared_ptr<Driver>& driver,
                     const std::function<void(int)>& transfer) {
    std::uint16_t port = 0;
    auto listener = listen(driver, port);
    const int fd = connectTo(port);
    // Waits for the accept, and with it for start to queue the first operations, so the clock
    // starts with a connected pair.
    driver->waitFor(1);
    const auto start = Clock::now();
    transfer(fd);
    const double seconds = secondsSince(start);
    ::close(fd);
    // Set in socketDidAcceptNewSocket, which waitFor(1) above has already seen.
    driver->sock->disconnect();
    listener->disconnect();
    // Callbacks still queued refer to the caller's counters.
    driver->queue->sync([] {});
    return seconds;
}

double asyncWriterSeconds() {
    auto driver = std::make_shared<Driver>();
    // One shared buffer is reused for every write; its contents never matter.
    auto piece = SocketData(std::make_shared<const std::vector<std::uint8_t>>(kPiece, 'x'));
    std::size_t queued = 0;
    // Queues tags 0 to 3, leaving queued at 4.
    driver->start = [&](const std::shared_ptr<GCDAsyncSocket>& sock) {
        for (; queued < kPiecesInFlight; ++queued) {
            sock->writeData(piece, -1, static_cast<long>(queued));
        }
    };
    // Each completed write queues one more until 2048 have been queued, keeping four in flight;
    // the last four then complete with nothing new queued.
    driver->next = [&](const std::shared_ptr<GCDAsyncSocket>& sock, long) {
        if (queued < kPieces) {
            sock->writeData(piece, -1, static_cast<long>(queued++));
        }
    };
    // The time runs until the plain reader has received the full 1 GiB.
    return timedTransfer(driver, [](int fd) { receiveAll(fd, kTotal); });
}

double asyncReaderSeconds() {
    auto driver = std::make_shared<Driver>();
    // One buffer for each read in flight; a read's tag is the index of its buffer.
    std::vector<GCDAsyncSocket::Buffer> buffers;
    for (std::size_t i = 0; i < kPiecesInFlight; ++i) {
        buffers.push_back(std::make_shared<std::vector<std::uint8_t>>(kPiece));
    }
    std::size_t queued = 0;
    std::size_t completed = 0;
    driver->start = [&](const std::shared_ptr<GCDAsyncSocket>& sock) {
        for (; queued < kPiecesInFlight; ++queued) {
            // Reads exactly kPiece bytes into buffers[queued] at offset 0, tagged with that index.
            sock->readDataToLength(kPiece, -1, buffers[queued], 0, static_cast<long>(queued));
        }
    };
    driver->next = [&](const std::shared_ptr<GCDAsyncSocket>& sock, long tag) {
        if (queued < kPieces) {
            // The completed read's buffer is free again.
            sock->readDataToLength(kPiece, -1, buffers[static_cast<std::size_t>(tag)], 0, tag);
            ++queued;
        }
        // After 2044 completions all 2048 reads are queued; the last four only count, and the
        // 2048th sends the second signal.
        if (++completed == kPieces) {
            driver->signal();
        }
    };
    const std::vector<char> piece(kPiece, 'y');
    return timedTransfer(driver, [&](int fd) {
        sendAll(fd, kTotal, piece);
        // The timing includes waiting for the asynchronous side to finish reading, not only for
        // this side to finish sending.
        driver->waitFor(2);
    });
}

double plainPairSeconds() {
    std::uint16_t port = 0;
    const int listener = plainListener(port);
    const int client = connectTo(port);
    // The connect has already completed in the listen backlog, so this accept returns at once.
    const int server = ::accept(listener, nullptr, nullptr);
    const std::vector<char> piece(kPiece, 'z');
    const auto start = Clock::now();
    // The server end writes on its own thread while this thread reads from the client end, the
    // same direction as in the asynchronous tests.
    std::thread writer([&] { sendAll(server, kTotal, piece); });
    receiveAll(client, kTotal);
    writer.join();
    const double seconds = secondsSince(start);
    ::close(client);
    ::close(server);
    ::close(listener);
    return seconds;
}

// Connects and resets, so that no connection lingers in TIME_WAIT.
void connectAndReset(std::uint16_t port, int count) {
    for (int i = 0; i < count; ++i) {
        const int fd = connectTo(port);
        // Linger on with a zero timeout makes close send a reset, so the connection ends without
        // lingering.
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
}

double asyncAcceptSeconds() {
    auto driver = std::make_shared<Driver>();
    // The server side only accepts; it stores no socket and starts nothing.
    driver->keepAccepted = false;
    std::uint16_t port = 0;
    auto listener = listen(driver, port);
    const auto start = Clock::now();
    std::thread client([&] { connectAndReset(port, kConnections); });
    // One signal per accept, so this returns after all 5000 accepts or fails after kLimit.
    driver->waitFor(kConnections);
    const double seconds = secondsSince(start);
    client.join();
    listener->disconnect();
    // Drains callbacks still queued so that none runs after the driver goes out of scope.
    driver->queue->sync([] {});
    return seconds;
}

double plainAcceptSeconds() {
    std::uint16_t port = 0;
    const int listener = plainListener(port);
    const auto start = Clock::now();
    std::thread client([&] { connectAndReset(port, kConnections); });
    // Accepts and closes each connection at once, the same work as the asynchronous server.
    for (int i = 0; i < kConnections; ++i) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd == -1) {
            die("accept failed");
        }
        ::close(fd);
    }
    const double seconds = secondsSince(start);
    client.join();
    ::close(listener);
    return seconds;
}

// The fastest of `rounds` measurements; main makes sure rounds is at least 1.
double best(int rounds, double (*measure)()) {
    double result = measure();
    for (int i = 1; i < rounds; ++i) {
        result = std::min(result, measure());
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which the max raises to 1 round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // 2^30 bytes is 1024 MiB, so MiB/s is 1024 divided by the seconds taken.
    const double mib = static_cast<double>(kTotal) / (1024.0 * 1024.0);

    const double plain = best(rounds, plainPairSeconds);
    const double writer = best(rounds, asyncWriterSeconds);
    const double reader = best(rounds, asyncReaderSeconds);
    std::printf("throughput, 1 GiB in 512 KiB pieces, best of %d\n", rounds);
    // A ratio is plain time over async time, the asynchronous rate as a fraction of the plain one:
    // plain 0.5 s against async 1.0 s gives 0.50.
    std::printf("  plain blocking pair         %8.0f MiB/s\n", mib / plain);
    std::printf("  async socket writing        %8.0f MiB/s  ratio %.2f\n", mib / writer,
                plain / writer);
    std::printf("  async socket reading        %8.0f MiB/s  ratio %.2f\n", mib / reader,
                plain / reader);

    const double plainAccept = best(rounds, plainAcceptSeconds);
    const double asyncAccept = best(rounds, asyncAcceptSeconds);
    std::printf("accepted connections, %d per round, best of %d\n", kConnections, rounds);
    std::printf("  plain blocking accept       %8.0f /s\n", kConnections / plainAccept);
    std::printf("  async socket accept         %8.0f /s  ratio %.2f\n", kConnections / asyncAccept,
                plainAccept / asyncAccept);
    return 0;
}
