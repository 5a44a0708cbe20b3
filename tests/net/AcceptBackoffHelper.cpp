// Listens on loopback, runs the process out of descriptors while clients
// connect, and checks that the listener neither spins nor gives up: it must
// use little CPU while accept() fails, and accept every client once
// descriptors are free again. Exits 0 on success.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/GCDAsyncSocket.h"

namespace {

using namespace std::chrono_literals;
using tarvo::net::GCDAsyncSocket;

// Four connections arrive while no descriptor is free.
constexpr int kClients = 4;
constexpr auto kStarvedWindow = 1500ms;
// Up to 0.5 CPU seconds over a 1.5 s window, a third of one core, is allowed. A listener retrying
// accept() in a tight loop would use close to the whole window.
constexpr double kMaxCpuSecondsWhileStarved = 0.5;

// Keeps every accepted socket and signals changed, so main can wait for a given count.
class CountingDelegate : public tarvo::net::GCDAsyncSocketDelegate {
public:
    void socketDidAcceptNewSocket(const std::shared_ptr<GCDAsyncSocket>&,
                                  std::shared_ptr<GCDAsyncSocket> newSocket) override {
        std::lock_guard guard(mutex);
        // Holding the shared_ptr keeps the accepted socket alive until the program ends.
        accepted.push_back(std::move(newSocket));
        changed.notify_all();
    }
    std::size_t count() {
        std::lock_guard guard(mutex);
        return accepted.size();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<GCDAsyncSocket>> accepted;
};

// Returns user plus system CPU time of the whole process, all threads included, in seconds.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int fail(const char* what) {
    std::fprintf(stderr, "accept back-off: %s\n", what);
    return 1;
}

} // namespace

int main() {
    auto delegate = std::make_shared<CountingDelegate>();
    auto delegateQueue = tarvo::dispatch::DispatchQueue::create("backoff.delegate");
    auto listener = GCDAsyncSocket::create(delegate, delegateQueue);
    if (!listener->acceptOnInterface("127.0.0.1", 0).ok()) {
        return fail("cannot listen");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener->localPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // The client sockets are made before the limit is lowered, so connecting them later needs no
    // free descriptor.
    int clients[kClients];
    for (int& fd : clients) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd == -1) {
            return fail("cannot make a client socket");
        }
    }

    // Fill every remaining descriptor slot under a low limit.
    std::size_t open = 0;
    // Counts the open descriptors by listing /proc/self/fd. The listing's own descriptor is
    // included in the count while it runs.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++open;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The limit is set 16 above the count; for example, 20 open gives a limit of 36. The filler
    // loop below then takes every slot left.
    limit.rlim_cur = open + 16;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return fail("cannot lower the descriptor limit");
    }
    std::vector<int> fillers;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd == -1) {
            // Only EMFILE means the per-process limit was reached. Any other error means
            // descriptors are not exhausted in the way the test needs.
            if (errno != EMFILE) {
                return fail("descriptors ran out for another reason");
            }
            break;
        }
        fillers.push_back(fd);
    }

    const double cpuBefore = cpuSeconds();
    for (int fd : clients) {
        // The kernel completes the handshake and queues the connection.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return fail("client cannot connect");
        }
    }
    std::this_thread::sleep_for(kStarvedWindow);
    // main only sleeps during the window, so this CPU time comes almost entirely from the
    // listener's handling of failed accept() calls.
    const double cpuStarved = cpuSeconds() - cpuBefore;
    const std::size_t acceptedWhileStarved = delegate->count();

    // Freeing the fillers is the only change. The listener must then accept the four connections
    // already queued without any new connection arriving.
    for (int fd : fillers) {
        ::close(fd);
    }
    bool recovered = false;
    {
        std::unique_lock guard(delegate->mutex);
        // Returns false if the four sockets have not all been accepted within 20 s.
        recovered = delegate->changed.wait_for(
            guard, 20s, [&] { return delegate->accepted.size() == kClients; });
    }
    // The figures are printed before the checks, so they appear even when the helper fails.
    std::printf("accept back-off: %.3f s CPU in %lld ms without descriptors, %zu accepted then, "
                "%zu after\n",
                cpuStarved, static_cast<long long>(kStarvedWindow.count()), acceptedWhileStarved,
                delegate->count());
    listener->disconnect();
    for (int fd : clients) {
        ::close(fd);
    }
    if (acceptedWhileStarved != 0) {
        return fail("a connection was accepted although no descriptor was free");
    }
    if (cpuStarved > kMaxCpuSecondsWhileStarved) {
        return fail("the listener spun while accept() failed");
    }
    if (!recovered) {
        return fail("the listener did not accept once descriptors were free");
    }
    return 0;
}
