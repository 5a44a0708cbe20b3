#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "net/GCDAsyncReadPacket.h"
#include "net/GCDAsyncSocketDelegate.h"
#include "net/GCDAsyncSocketError.h"
#include "net/GCDAsyncSocketPreBuffer.h"
#include "net/GCDAsyncWritePacket.h"
#include "net/SocketData.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSource.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/foundation/Result.h"

namespace tarvo::net {

// A non-blocking TCP socket driven by its own serial socket queue: it listens
// and accepts, and serves queued, tagged reads and writes with time-outs,
// reporting to a delegate on the delegate queue. Outgoing connections and TLS
// are not built: sockets come from acceptOnInterface() only.
//
// Thread safety: every public operation may be called from any thread. Reads,
// writes and the disconnect-after forms are queued asynchronously; setters
// run asynchronously unless named "synchronously"; disconnect(), listening
// and every getter wait for the socket queue. All state is touched only there.
class GCDAsyncSocket : public std::enable_shared_from_this<GCDAsyncSocket> {
public:
    using Buffer = std::shared_ptr<std::vector<std::uint8_t>>;
    using Queue = std::shared_ptr<dispatch::DispatchQueue>;
    using DelegateRef = std::weak_ptr<GCDAsyncSocketDelegate>;

    // The current packet's tag, bytes done and total (0 when open-ended),
    // and the fraction done: 1 when the total is 0, NaN when nothing is current.
    struct Progress {
        double fraction = 0;
        long tag = 0;
        std::size_t bytesDone = 0;
        std::size_t total = 0;
    };

    // Without a socket queue the socket makes one labelled "GCDAsyncSocket".
    static std::shared_ptr<GCDAsyncSocket>
    create(DelegateRef delegate = {}, Queue delegateQueue = nullptr, Queue socketQueue = nullptr);
    ~GCDAsyncSocket();
    GCDAsyncSocket(const GCDAsyncSocket&) = delete;
    GCDAsyncSocket& operator=(const GCDAsyncSocket&) = delete;

    // Configuration.
    std::shared_ptr<GCDAsyncSocketDelegate> delegate() const;
    void setDelegate(DelegateRef delegate);
    void synchronouslySetDelegate(DelegateRef delegate);
    Queue delegateQueue() const;
    void setDelegateQueue(Queue delegateQueue);
    void synchronouslySetDelegateQueue(Queue delegateQueue);
    std::pair<std::shared_ptr<GCDAsyncSocketDelegate>, Queue> getDelegate() const;
    void setDelegate(DelegateRef delegate, Queue delegateQueue);
    void synchronouslySetDelegate(DelegateRef delegate, Queue delegateQueue);
    // True unless half-duplex is allowed (writing on after the peer's end of stream).
    bool autoDisconnectOnClosedReadStream() const;
    void setAutoDisconnectOnClosedReadStream(bool flag);
    bool isIPv4Enabled() const;
    void setIPv4Enabled(bool flag);
    bool isIPv6Enabled() const;
    void setIPv6Enabled(bool flag);
    bool isIPv4PreferredOverIPv6() const;
    void setPreferIPv4OverIPv6(bool flag);
    std::shared_ptr<void> userData() const;
    void setUserData(std::shared_ptr<void> userData);

    // Listens on every interface.
    Result<void> acceptOnPort(std::uint16_t port);
    // Listens on the interfaces an interface description names: none (all),
    // "localhost"/"loopback", an interface name, a numeric address, name:port.
    // Port 0 takes any free port.
    Result<void> acceptOnInterface(std::optional<std::string> interface, std::uint16_t port);

    // Reads. Time-outs are in seconds, negative for none. A read into a
    // caller's buffer writes from `offset` (at most the buffer's size), grows
    // the buffer as needed, and hands back a view into it; the caller leaves
    // the buffer alone until the read completes. Invalid requests are dropped.
    void readDataWithTimeout(double timeout, long tag);
    void readDataWithTimeout(double timeout, Buffer buffer, std::size_t offset, long tag);
    void readDataWithTimeout(double timeout, Buffer buffer, std::size_t offset,
                             std::size_t maxLength, long tag);
    void readDataToLength(std::size_t length, double timeout, long tag);
    void readDataToLength(std::size_t length, double timeout, Buffer buffer, std::size_t offset,
                          long tag);
    // Up to and including `data`; a non-zero maxLength bounds the whole read.
    void readDataToData(std::span<const std::uint8_t> data, double timeout, long tag);
    void readDataToData(std::span<const std::uint8_t> data, double timeout, Buffer buffer,
                        std::size_t offset, long tag);
    void readDataToData(std::span<const std::uint8_t> data, double timeout, std::size_t maxLength,
                        long tag);
    void readDataToData(std::span<const std::uint8_t> data, double timeout, Buffer buffer,
                        std::size_t offset, std::size_t maxLength, long tag);
    // Whole lines, each ending in `term` and at most `maxLineLength` bytes
    // long with it: the first line as readDataToData reads it (a longer one
    // fails the read), then, in the same result, every further whole line
    // that has already arrived, up to and including a line that is `term`
    // alone. A line that is not whole yet, or too long, stays for the next
    // read. One request head arriving at once thus costs one read.
    void readLinesToData(std::span<const std::uint8_t> term, double timeout,
                         std::size_t maxLineLength, long tag);

    // Queues the bytes (shared, not copied); empty data is dropped.
    void writeData(SocketData data, double timeout, long tag);
    // Queues `length` bytes of the open file `fd` from `offset`, sent
    // straight from the file without passing through memory of this
    // process; `owner` keeps the descriptor open until the write is done.
    // A zero length is dropped.
    void writeFile(std::shared_ptr<const void> owner, int fd, std::uint64_t offset,
                   std::size_t length, double timeout, long tag);

    Progress progressOfReadReturningTag() const;
    Progress progressOfWriteReturningTag() const;

    // Closes at once; the delegate hears socketDidDisconnect with no error.
    void disconnect();
    // Refuse new reads and writes, and close once the named queues drained.
    void disconnectAfterReading();
    void disconnectAfterWriting();
    void disconnectAfterReadingAndWriting();

    // Queries.
    bool isDisconnected() const;
    bool isConnected() const;
    std::string connectedHost() const;
    std::uint16_t connectedPort() const;
    std::string localHost() const;
    std::uint16_t localPort() const;
    std::string connectedHost4() const;
    std::string connectedHost6() const;
    std::uint16_t connectedPort4() const;
    std::uint16_t connectedPort6() const;
    std::string localHost4() const;
    std::string localHost6() const;
    std::uint16_t localPort4() const;
    std::uint16_t localPort6() const;
    std::vector<std::uint8_t> connectedAddress() const;
    std::vector<std::uint8_t> localAddress() const;
    bool isIPv4() const;
    bool isIPv6() const;
    bool isSecure() const;

    static std::string hostFromAddress(std::span<const std::uint8_t> address);
    static std::uint16_t portFromAddress(std::span<const std::uint8_t> address);
    static bool getHostPortFromAddress(std::span<const std::uint8_t> address, std::string& host,
                                       std::uint16_t& port);

    // Runs `block` on the socket queue and returns after it.
    void performBlock(const dispatch::DispatchQueue::Block& block);
    // Descriptors, -1 when absent; only on the socket queue (else -1).
    int socketFD() const;
    int socket4FD() const;
    int socket6FD() const;

    static std::span<const std::uint8_t> CRLFData();
    static std::span<const std::uint8_t> CRData();
    static std::span<const std::uint8_t> LFData();
    static std::span<const std::uint8_t> ZeroData();

private:
    enum Flag : std::uint32_t {
        kSocketStarted = 0x1,
        kConnected = 0x2,
        kForbidReadsWrites = 0x4,
        kReadsPaused = 0x8,
        kWritesPaused = 0x10,
        kDisconnectAfterReads = 0x20,
        kDisconnectAfterWrites = 0x40,
        kSocketCanAcceptBytes = 0x80,
        kReadSourceSuspended = 0x100,
        kWriteSourceSuspended = 0x200,
        kSocketHasReadEOF = 0x4000,
        kReadStreamClosed = 0x8000,
    };
    enum Config : std::uint32_t {
        kIPv4Disabled = 0x1,
        kIPv6Disabled = 0x2,
        kPreferIPv6 = 0x4,
        kAllowHalfDuplexConnection = 0x8,
    };

    // A listening descriptor's readiness source, and the back-off that
    // keeps it quiet while the process is out of descriptors.
    struct AcceptChannel {
        std::shared_ptr<dispatch::DispatchSource> source;
        std::shared_ptr<dispatch::DispatchTimer> retryTimer;
        std::chrono::milliseconds retryDelay{0};
        bool suspended = false;
    };

    GCDAsyncSocket(DelegateRef delegate, Queue delegateQueue, Queue socketQueue);

    // Runs `block` on the socket queue and waits (inline when already there).
    void runSync(const dispatch::DispatchQueue::Block& block) const;
    // Runs `block` on the socket queue later (inline when already there).
    void runAsync(dispatch::DispatchQueue::Block block);
    template <typename F> auto query(F&& f) const {
        using R = decltype(f());
        R result{};
        runSync([&] { result = f(); });
        return result;
    }
    // Submits a delegate call to the delegate queue, when there is a
    // delegate to receive it.
    // `call` is invoked as call(delegate, self); it travels inside the
    // queued block, so that a delegate call costs no allocation of its own.
    template <typename Call> void notifyDelegate(Call&& call) {
        if (!delegateQueue_ || delegate_.expired()) {
            return;
        }
        delegateQueue_->async(
            [self = shared_from_this(), weakDelegate = delegate_, call = std::forward<Call>(call)] {
                if (auto delegate = weakDelegate.lock()) {
                    call(*delegate, self);
                }
            });
    }
    int connectedFD() const { return socket4FD_ != -1 ? socket4FD_ : socket6FD_; }

    // Listening and accepting (GCDAsyncSocketAccept.cpp).
    Result<void> acceptOnSocketQueue(const std::optional<std::string>& interface,
                                     std::uint16_t port);
    bool startAcceptSource(AcceptChannel& channel, int fd);
    void doAcceptPass(AcceptChannel& channel, int fd);
    bool doAccept(AcceptChannel& channel, int fd);
    void pauseAccepting(AcceptChannel& channel);
    void resumeAccepting(AcceptChannel& channel);
    void adoptAcceptedDescriptor(int fd, int family);
    void setupReadAndWriteSourcesForNewlyConnectedSocket(int fd);

    // Reading (GCDAsyncSocketRead.cpp).
    void queueRead(std::shared_ptr<GCDAsyncReadPacket> packet);
    void notifyPartialProgress(std::size_t length, long tag, bool reading);
    void maybeDequeueRead();
    void doReadData();
    void doReadEOF();
    // The read source fired while no read can take bytes: reads what is
    // there into the pre-buffer (once), or finds the end of the stream.
    void readAheadIntoPreBuffer();
    // Tells the read source when a read of `requested` bytes drained the
    // descriptor; keeps errno.
    void noteReadResult(ssize_t result, std::size_t requested);
    void completeCurrentRead();
    void endCurrentRead();
    void suspendReadSource() { suspendSource(Direction::Read); }
    void resumeReadSource() { resumeSource(Direction::Read); }

    // Writing (GCDAsyncSocketWrite.cpp).
    void enqueueWrite(std::shared_ptr<GCDAsyncWritePacket> packet);
    void maybeDequeueWrite();
    void doWriteData();
    void completeCurrentWrite();
    void endCurrentWrite();
    void suspendWriteSource() { suspendSource(Direction::Write); }
    void resumeWriteSource() { resumeSource(Direction::Write); }

    // What reads and writes share (GCDAsyncSocketTimeouts.cpp): their
    // time-outs and the suspension of their readiness sources.
    enum class Direction { Read, Write };
    void setupTimerWithTimeout(Direction direction, double timeout);
    void cancelTimer(Direction direction);
    void releaseTimers();
    void timerFired(Direction direction);
    void doTimeout(Direction direction);
    void doTimeoutWithExtension(Direction direction, double extension);
    void suspendSource(Direction direction);
    void resumeSource(Direction direction);

    // Closing (GCDAsyncSocketClose.cpp).
    void closeWithError(std::optional<Error> error, bool notify = true);
    void disconnectAfter(std::uint32_t disconnectFlags);
    void maybeClose();

    std::shared_ptr<dispatch::DispatchTimer> makeTimer(double seconds,
                                                       std::function<void(GCDAsyncSocket&)> fire);

    std::uint32_t flags_ = 0;
    std::uint32_t config_ = 0;
    DelegateRef delegate_;
    Queue delegateQueue_;
    int socket4FD_ = -1;
    int socket6FD_ = -1;
    Queue socketQueue_;
    AcceptChannel accept4_;
    AcceptChannel accept6_;
    std::shared_ptr<dispatch::DispatchSource> readSource_;
    std::shared_ptr<dispatch::DispatchSource> writeSource_;
    // One timer per direction serves packet after packet: a packet sets the
    // deadline, and a timer that fires before it re-arms itself for the rest,
    // so that a packet finished in time costs no timer call.
    struct PacketTimer {
        using Clock = std::chrono::steady_clock;
        std::shared_ptr<dispatch::DispatchTimer> timer;
        std::optional<Clock::time_point> deadline;
        std::optional<Clock::time_point> firesAt;
    };
    PacketTimer& packetTimer(Direction direction) {
        return direction == Direction::Read ? readTimer_ : writeTimer_;
    }
    PacketTimer readTimer_;
    PacketTimer writeTimer_;
    std::deque<std::shared_ptr<GCDAsyncReadPacket>> readQueue_;
    std::deque<std::shared_ptr<GCDAsyncWritePacket>> writeQueue_;
    std::shared_ptr<GCDAsyncReadPacket> currentRead_;
    std::shared_ptr<GCDAsyncWritePacket> currentWrite_;
    // What a read asks for when the read source fired: the kernel is not
    // asked how much is waiting; a read that fills this much is followed by
    // another once the source fires again.
    static constexpr std::size_t kUnmeasuredReadLength = 4096;
    std::size_t socketFDBytesAvailable_ = 0;
    GCDAsyncSocketPreBuffer preBuffer_{4096};
    std::shared_ptr<void> userData_;
};

} // namespace tarvo::net
