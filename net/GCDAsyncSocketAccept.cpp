/*
 * Sets up listening on one or both IP families and turns each incoming connection into a new
 * socket object. acceptOnSocketQueue checks the delegate, configuration and interface, creates a
 * non-blocking listening descriptor for each enabled family, then attaches a read readiness source
 * to each. When a source fires, doAcceptPass accepts up to the reported number of pending
 * connections. Each accepted descriptor is handed to the delegate queue, where a child socket
 * adopts it and builds its read and write sources on its own queue. Running out of descriptors or
 * memory suspends the accept source and retries after a growing delay.
 */
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/GCDAsyncSocket.h"
#include "net/InterfaceDescription.h"
#include "net/SocketAddress.h"

namespace tarvo::net {

namespace {

using namespace std::chrono_literals;

// Length of the kernel's queue of completed connections not yet accepted, passed to listen().
constexpr int kListenBacklog = 1024;
// Wait after the first resource-exhaustion failure; each further pause doubles the wait up to
// kLastAcceptRetryDelay, and a successful accept goes back to this value.
constexpr std::chrono::milliseconds kFirstAcceptRetryDelay = 100ms;
constexpr std::chrono::milliseconds kLastAcceptRetryDelay = 1000ms;

Error failed(int fd, const char* reason) {
    // errno is read before close(), which may overwrite it, so the returned error names the call
    // that actually failed.
    const int err = errno;
    if (fd != -1) {
        ::close(fd);
    }
    return Error::posix(err, reason);
}

// A bound, listening, non-blocking stream socket for `address`.
Result<int> createListeningSocket(const sockaddr* address, socklen_t length) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        return failed(-1, "Error in socket() function");
    }
    const int status = ::fcntl(fd, F_GETFL, 0);
    // Non-blocking, so accept() returns an error instead of waiting when nothing is queued;
    // doAccept relies on that error to end its loop.
    if (status == -1 || ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == -1) {
        return failed(fd, "Error enabling non-blocking IO on socket (fcntl)");
    }
    const int on = 1;
    // SO_REUSEADDR lets a restarted listener bind the port while earlier connections on it are
    // still in TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == -1) {
        return failed(fd, "Error enabling address reuse (setsockopt)");
    }
    if (address->sa_family == AF_INET6) {
        // The IPv4 socket serves IPv4; without this a dual-stack IPv6 socket
        // would collide with it on the same port.
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (::bind(fd, address, length) == -1) {
        return failed(fd, "Error in bind() function");
    }
    if (::listen(fd, kListenBacklog) == -1) {
        return failed(fd, "Error in listen() function");
    }
    return fd;
}

// Reads back the port the kernel assigned, for example after binding port 0; returns 0 if
// getsockname fails, which leaves the IPv6 port for the system to choose.
std::uint16_t boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return portFromAddress(addressBytes(reinterpret_cast<const sockaddr*>(&address), length));
}

// Errors that mean the process or the system has no descriptor or buffer
// to spare right now; the pending connection stays queued in the kernel.
bool isResourceExhaustion(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

} // namespace

Result<void> GCDAsyncSocket::acceptOnPort(std::uint16_t port) {
    return acceptOnInterface(std::nullopt, port);
}

Result<void> GCDAsyncSocket::acceptOnInterface(std::optional<std::string> interface,
                                               std::uint16_t port) {
    Result<void> result;
    // The work runs on the socket queue, where all socket state is touched, and this call waits
    // for it so that it can return the result.
    runSync([&] { result = acceptOnSocketQueue(interface, port); });
    return result;
}

Result<void> GCDAsyncSocket::acceptOnSocketQueue(const std::optional<std::string>& interface,
                                                 std::uint16_t port) {
    // Accepted connections are reported to the delegate on its queue, so both must exist before
    // listening begins.
    if (delegate_.expired()) {
        return badConfigError("Attempting to accept without a delegate. Set a delegate first.");
    }
    if (!delegateQueue_) {
        return badConfigError(
            "Attempting to accept without a delegate queue. Set a delegate queue first.");
    }
    const bool ipv4Disabled = (config_ & kIPv4Disabled) != 0;
    const bool ipv6Disabled = (config_ & kIPv6Disabled) != 0;
    if (ipv4Disabled && ipv6Disabled) {
        return badConfigError(
            "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
    }
    // One object either listens or is connected; kSocketStarted stays set until closeWithError
    // clears all flags.
    if ((flags_ & kSocketStarted) != 0) {
        return badConfigError(
            "Attempting to accept while connected or accepting connections. Disconnect first.");
    }
    readQueue_.clear();
    writeQueue_.clear();

    // With no interface name, an empty interface list is passed instead of querying the host.
    InterfaceAddresses addresses = getInterfaceAddress(
        interface, port, interface ? hostNetworkInterfaces() : std::vector<NetworkInterface>{});
    if (!addresses.address4 && !addresses.address6) {
        return badParamError(
            "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.");
    }
    // Example: with IPv4 disabled and an interface that has only an IPv4 address, there is nothing
    // to listen on, so this fails before any descriptor is made.
    if (ipv4Disabled && !addresses.address6) {
        return badParamError(
            "IPv4 has been disabled and specified interface doesn't support IPv6.");
    }
    if (ipv6Disabled && !addresses.address4) {
        return badParamError(
            "IPv6 has been disabled and specified interface doesn't support IPv4.");
    }
    // A family is used only if it is allowed and the interface has an address for it; the checks
    // above guarantee at least one of the two is true.
    const bool enableIPv4 = !ipv4Disabled && addresses.address4;
    const bool enableIPv6 = !ipv6Disabled && addresses.address6;

    // IPv4 is created first so that IPv6 can reuse its port.
    if (enableIPv4) {
        auto& address4 = *addresses.address4;
        auto fd =
            createListeningSocket(reinterpret_cast<const sockaddr*>(&address4), sizeof address4);
        if (!fd) {
            return fd.error();
        }
        socket4FD_ = *fd;
    }
    if (enableIPv6) {
        auto& address6 = *addresses.address6;
        // Example: asking for port 0 binds IPv4 to, say, 54321, and IPv6 is then bound explicitly
        // to 54321 rather than to a second random port.
        if (enableIPv4 && address6.sin6_port == 0) {
            // Both families answer on the port the system chose for IPv4.
            address6.sin6_port = htons(boundPort(socket4FD_));
        }
        auto fd =
            createListeningSocket(reinterpret_cast<const sockaddr*>(&address6), sizeof address6);
        if (!fd) {
            // The IPv4 descriptor has no source yet, so it is closed directly and nothing is left
            // open on failure.
            if (socket4FD_ != -1) {
                ::close(socket4FD_);
                socket4FD_ = -1;
            }
            return fd.error();
        }
        socket6FD_ = *fd;
    }

    // A readiness source watches a duplicate of its descriptor, which the
    // process may have no room for.
    if ((socket4FD_ != -1 && !startAcceptSource(accept4_, socket4FD_)) ||
        (socket6FD_ != -1 && !startAcceptSource(accept6_, socket6FD_))) {
        // errno is taken before closeWithError runs close() or cancels sources, either of which
        // may change it.
        const Error error = Error::posix(errno, "Error creating the accept source");
        closeWithError(std::nullopt, false);
        return error;
    }
    // Set only after every source is running, so a failed start leaves the object free for another
    // accept or connect call.
    flags_ |= kSocketStarted;
    return {};
}

bool GCDAsyncSocket::startAcceptSource(AcceptChannel& channel, int fd) {
    // Starts from a blank channel, so no old timer, source or suspended mark carries over.
    channel = AcceptChannel{};
    channel.retryDelay = kFirstAcceptRetryDelay;
    channel.source =
        dispatch::DispatchSource::create(fd, dispatch::DispatchSource::Kind::Read, socketQueue_);
    if (!channel.source) {
        return false;
    }
    // The handlers hold only a weak owner, so they find their channel again through it by family
    // instead of keeping a reference into an object that may be gone.
    const bool ipv4 = &channel == &accept4_;
    channel.source->setEventHandler([weakSelf = weak_from_this(), ipv4, fd] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        AcceptChannel& current = ipv4 ? self->accept4_ : self->accept6_;
        // A stale event is ignored: one from a source that closeWithError already dropped, or one
        // from before a later accept reused the member with another descriptor.
        if (current.source && (ipv4 ? self->socket4FD_ : self->socket6FD_) == fd) {
            self->doAcceptPass(current, fd);
        }
    });
    // The listening descriptor is closed only when the source is cancelled, so while the source
    // exists it must be cancelled rather than closed.
    channel.source->setCancelHandler([fd] { ::close(fd); });
    channel.source->resume();
    return true;
}

void GCDAsyncSocket::doAcceptPass(AcceptChannel& channel, int fd) {
    // The source's data is the number of waiting connections, and at least one accept is tried
    // even if it reports 0. The loop ends at the first failure: for example, 3 pending with the
    // second failing gives one accepted connection.
    const std::size_t pending = std::max<std::size_t>(channel.source->data(), 1);
    for (std::size_t i = 0; i < pending; ++i) {
        if (!doAccept(channel, fd)) {
            break;
        }
    }
}

// Returns whether the pass may try another accept: false on any accept or fcntl failure, true once
// a connection was taken, even if it was then closed for lack of a delegate queue.
bool GCDAsyncSocket::doAccept(AcceptChannel& channel, int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // SOCK_CLOEXEC is set atomically with the accept, so a child process started from another
    // thread does not inherit the connection.
    const int childFD = ::accept4(fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (childFD == -1) {
        // Other failures, such as EAGAIN when the queue is empty, just end the pass until the next
        // event. Exhaustion instead pauses the source, because the connection stays queued and
        // would fire it again at once.
        if (isResourceExhaustion(errno)) {
            pauseAccepting(channel);
        }
        return false;
    }
    // A success ends any backoff, so the next exhaustion waits the shortest delay again.
    channel.retryDelay = kFirstAcceptRetryDelay;

    const int status = ::fcntl(childFD, F_GETFL, 0);
    if (status == -1 || ::fcntl(childFD, F_SETFL, status | O_NONBLOCK) == -1) {
        ::close(childFD);
        return false;
    }
    // Linux has no per-socket SIGPIPE option: every write passes MSG_NOSIGNAL.

    if (!delegateQueue_) {
        ::close(childFD);
        return true;
    }
    const int family = address.ss_family;
    auto peer = addressBytes(reinterpret_cast<const sockaddr*>(&address), length);
    // The listening socket is held strongly until the block runs, but the delegate stays weak; if
    // the delegate is gone by then, the block closes the descriptor.
    delegateQueue_->async([self = shared_from_this(), weakDelegate = delegate_,
                           delegateQueue = delegateQueue_, childFD, family,
                           peer = std::move(peer)] {
        auto delegate = weakDelegate.lock();
        if (!delegate) {
            ::close(childFD);
            return;
        }
        auto childQueue = delegate->newSocketQueueForConnectionFromAddress(peer, self);
        auto accepted = GCDAsyncSocket::create(weakDelegate, delegateQueue, std::move(childQueue));
        // Nobody else holds the new socket yet, so its state may be set here;
        // the queue hop below orders it before everything on its queue.
        accepted->adoptAcceptedDescriptor(childFD, family);
        // The sources are created on the child's own queue, where all its later events are
        // handled.
        accepted->socketQueue_->async([accepted, childFD] {
            accepted->setupReadAndWriteSourcesForNewlyConnectedSocket(childFD);
        });
        // The delegate must keep `accepted`; the block on the child queue holds it only until
        // setup runs.
        delegate->socketDidAcceptNewSocket(self, accepted);
    });
    return true;
}

void GCDAsyncSocket::pauseAccepting(AcceptChannel& channel) {
    // The suspended mark keeps suspend and resume paired, so a second exhaustion while paused only
    // rearms the timer and one resume restarts the source.
    if (!channel.suspended) {
        channel.source->suspend();
        channel.suspended = true;
    }
    const auto delay = channel.retryDelay;
    // The current delay is used now and the doubled one is stored for next time, giving waits of
    // 100ms, 200ms, 400ms, 800ms, then 1000ms for every later pause.
    channel.retryDelay = std::min(delay * 2, kLastAcceptRetryDelay);
    if (channel.retryTimer) {
        channel.retryTimer->cancel();
    }
    const bool ipv4 = &channel == &accept4_;
    channel.retryTimer =
        makeTimer(std::chrono::duration<double>(delay).count(), [ipv4](GCDAsyncSocket& self) {
            self.resumeAccepting(ipv4 ? self.accept4_ : self.accept6_);
        });
}

void GCDAsyncSocket::resumeAccepting(AcceptChannel& channel) {
    // Called both by the timer when it fires and directly; a timer still pending is cancelled
    // either way.
    if (channel.retryTimer) {
        channel.retryTimer->cancel();
        channel.retryTimer.reset();
    }
    // The source is checked because closeWithError may already have replaced the channel with an
    // empty one.
    if (channel.suspended && channel.source) {
        channel.suspended = false;
        channel.source->resume();
    }
}

// Runs on the delegate queue before the child is shared; the descriptor goes into the member for
// its family, where the rest of the class looks for the connected descriptor.
void GCDAsyncSocket::adoptAcceptedDescriptor(int fd, int family) {
    if (family == AF_INET6) {
        socket6FD_ = fd;
    } else {
        socket4FD_ = fd;
    }
    flags_ |= kSocketStarted | kConnected;
}

void GCDAsyncSocket::setupReadAndWriteSourcesForNewlyConnectedSocket(int fd) {
    // The socket may have been closed before its queue got here.
    if ((flags_ & kConnected) == 0 || connectedFD() != fd || readSource_) {
        return;
    }
    using dispatch::DispatchSource;
    // The read handler reads at once instead of asking the kernel first how
    // much there is: read() tells that, and the end of the stream, anyway.
    readSource_ = DispatchSource::create(fd, DispatchSource::Kind::Read, socketQueue_,
                                         DispatchSource::Data::Unmeasured);
    writeSource_ = DispatchSource::create(fd, DispatchSource::Kind::Write, socketQueue_);
    if (!readSource_ || !writeSource_) {
        // Without both sources the connection cannot be served: close it.
        const Error error = Error::posix(errno, "Error creating the read and write sources");
        readSource_.reset();
        writeSource_.reset();
        closeWithError(error);
        return;
    }

    std::weak_ptr<DispatchSource> weakRead = readSource_;
    readSource_->setEventHandler([weakSelf = weak_from_this(), weakRead] {
        auto self = weakSelf.lock();
        auto source = weakRead.lock();
        // Ignores events from a source that was replaced or dropped after this block was queued.
        if (!self || !source || self->readSource_ != source) {
            return;
        }
        // With no current read, or with reads paused, the incoming bytes are read ahead into the
        // pre-buffer for a later read.
        if (self->currentRead_ && (self->flags_ & kReadsPaused) == 0) {
            self->socketFDBytesAvailable_ = kUnmeasuredReadLength;
            self->doReadData();
        } else {
            self->readAheadIntoPreBuffer();
        }
    });
    std::weak_ptr<DispatchSource> weakWrite = writeSource_;
    writeSource_->setEventHandler([weakSelf = weak_from_this(), weakWrite] {
        auto self = weakSelf.lock();
        auto source = weakWrite.lock();
        if (!self || !source || self->writeSource_ != source) {
            return;
        }
        // Write readiness means the kernel will take bytes again, which doWriteData learns through
        // this flag.
        self->flags_ |= kSocketCanAcceptBytes;
        self->doWriteData();
    });

    // Whichever source is cancelled last closes the descriptor.
    auto cancelsLeft = std::make_shared<int>(2);
    // Example: the first cancel drops the count from 2 to 1 and closes nothing; the second drops
    // it to 0 and closes fd, so neither source is left watching a closed descriptor.
    auto closeWhenBothCancelled = [fd, cancelsLeft] {
        if (--*cancelsLeft == 0) {
            ::close(fd);
        }
    };
    readSource_->setCancelHandler(closeWhenBothCancelled);
    writeSource_->setCancelHandler(closeWhenBothCancelled);

    socketFDBytesAvailable_ = 0;
    flags_ &= ~kReadSourceSuspended;
    readSource_->resume();
    // The write source is left suspended, and the flag records this because a fresh connection can
    // take bytes at once; closeWithError resumes it before cancelling, since a suspended source
    // never runs its cancel handler.
    flags_ |= kSocketCanAcceptBytes | kWriteSourceSuspended;
}

} // namespace tarvo::net
