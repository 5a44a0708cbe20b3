/*
 * Covers the socket's construction and teardown, the helpers that move work onto the socket queue,
 * and its configuration, progress and descriptor accessors. Every getter goes through query, which
 * waits on the socket queue, and every setter goes through runAsync or runSync, so state is read
 * and written only on that queue. Delegate calls leave through notifyDelegate onto the delegate
 * queue, and timers made by makeTimer fire on the socket queue only while the socket still exists.
 */
#include "net/GCDAsyncSocket.h"

#include <cmath>
#include <limits>

namespace tarvo::net {

std::shared_ptr<GCDAsyncSocket> GCDAsyncSocket::create(DelegateRef delegate, Queue delegateQueue,
                                                       Queue socketQueue) {
    // The constructor is private, so create is the only way to build a socket, and the socket is
    // then always owned by a shared_ptr, which shared_from_this in runAsync and notifyDelegate
    // requires.
    return std::shared_ptr<GCDAsyncSocket>(
        new GCDAsyncSocket(std::move(delegate), std::move(delegateQueue), std::move(socketQueue)));
}

GCDAsyncSocket::GCDAsyncSocket(DelegateRef delegate, Queue delegateQueue, Queue socketQueue)
    : delegate_(std::move(delegate)), delegateQueue_(std::move(delegateQueue)),
      socketQueue_(socketQueue ? std::move(socketQueue)
                               : dispatch::DispatchQueue::create("GCDAsyncSocket")) {
}

GCDAsyncSocket::~GCDAsyncSocket() {
    // No delegate call can carry a socket that is going away; owners clear
    // the delegate before they let a started socket go.
    runSync([this] { closeWithError(std::nullopt, false); });
}

void GCDAsyncSocket::runSync(const dispatch::DispatchQueue::Block& block) const {
    // A sync onto the serial queue that is already running would wait on itself, so work already
    // on the socket queue runs inline. This also lets the destructor run when the last reference
    // is dropped there.
    if (socketQueue_->isCurrent()) {
        block();
    } else {
        socketQueue_->sync(block);
    }
}

void GCDAsyncSocket::runAsync(dispatch::DispatchQueue::Block block) {
    if (socketQueue_->isCurrent()) {
        block();
        return;
    }
    // The queued block holds a strong reference, so the socket stays alive until the block has
    // run.
    socketQueue_->async([self = shared_from_this(), block = std::move(block)] { block(); });
}

void GCDAsyncSocket::notifyPartialProgress(std::size_t length, long tag, bool reading) {
    auto delegate = delegate_.lock();
    // Partial progress goes out only to a delegate that asks for it, which saves a queued block on
    // each read or write step otherwise.
    if (!delegate || !delegate->answersPartialProgress()) {
        return;
    }
    // The lambda captures only values, so it still reports the right step when it runs later on
    // the delegate queue.
    notifyDelegate([length, tag, reading](GCDAsyncSocketDelegate& target,
                                          const std::shared_ptr<GCDAsyncSocket>& self) {
        if (reading) {
            target.socketDidReadPartialDataOfLength(self, length, tag);
        } else {
            target.socketDidWritePartialDataOfLength(self, length, tag);
        }
    });
}

std::shared_ptr<dispatch::DispatchTimer>
GCDAsyncSocket::makeTimer(double seconds, std::function<void(GCDAsyncSocket&)> fire) {
    auto timer = dispatch::DispatchTimer::create(socketQueue_);
    // The handler holds only a weak reference, so a pending timer does not keep the socket alive
    // and fires nothing once the socket is gone.
    timer->setEventHandler([weakSelf = weak_from_this(), fire = std::move(fire)] {
        if (auto self = weakSelf.lock()) {
            fire(*self);
        }
    });
    // Fractional seconds become nanoseconds: 2.5 gives 2,500,000,000 ns.
    timer->schedule(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds)));
    timer->resume();
    return timer;
}

// Configuration. Setters run inline on the socket queue, else later there.

std::shared_ptr<GCDAsyncSocketDelegate> GCDAsyncSocket::delegate() const {
    return query([this] { return delegate_.lock(); });
}

void GCDAsyncSocket::setDelegate(DelegateRef delegate) {
    // The asynchronous setters capture by value because the caller's argument may be gone when the
    // block runs. The synchronous forms capture by reference because runSync waits for the block
    // to finish.
    runAsync([this, delegate = std::move(delegate)] { delegate_ = delegate; });
}

void GCDAsyncSocket::synchronouslySetDelegate(DelegateRef delegate) {
    runSync([&] { delegate_ = std::move(delegate); });
}

GCDAsyncSocket::Queue GCDAsyncSocket::delegateQueue() const {
    return query([this] { return delegateQueue_; });
}

void GCDAsyncSocket::setDelegateQueue(Queue delegateQueue) {
    runAsync([this, delegateQueue = std::move(delegateQueue)] { delegateQueue_ = delegateQueue; });
}

void GCDAsyncSocket::synchronouslySetDelegateQueue(Queue delegateQueue) {
    runSync([&] { delegateQueue_ = std::move(delegateQueue); });
}

std::pair<std::shared_ptr<GCDAsyncSocketDelegate>, GCDAsyncSocket::Queue>
GCDAsyncSocket::getDelegate() const {
    return query([this] { return std::make_pair(delegate_.lock(), delegateQueue_); });
}

void GCDAsyncSocket::setDelegate(DelegateRef delegate, Queue delegateQueue) {
    runAsync([this, delegate = std::move(delegate), delegateQueue = std::move(delegateQueue)] {
        delegate_ = delegate;
        delegateQueue_ = delegateQueue;
    });
}

void GCDAsyncSocket::synchronouslySetDelegate(DelegateRef delegate, Queue delegateQueue) {
    runSync([&] {
        delegate_ = std::move(delegate);
        delegateQueue_ = std::move(delegateQueue);
    });
}

bool GCDAsyncSocket::autoDisconnectOnClosedReadStream() const {
    // config_ starts at 0, so cleared bits mean the defaults: auto-disconnect on, both address
    // families enabled and IPv4 preferred. This getter reports the inverse of the half-duplex bit.
    return query([this] { return (config_ & kAllowHalfDuplexConnection) == 0; });
}

void GCDAsyncSocket::setAutoDisconnectOnClosedReadStream(bool flag) {
    runAsync([this, flag] {
        config_ =
            flag ? config_ & ~kAllowHalfDuplexConnection : config_ | kAllowHalfDuplexConnection;
    });
}

bool GCDAsyncSocket::isIPv4Enabled() const {
    return query([this] { return (config_ & kIPv4Disabled) == 0; });
}

void GCDAsyncSocket::setIPv4Enabled(bool flag) {
    runAsync([this, flag] { config_ = flag ? config_ & ~kIPv4Disabled : config_ | kIPv4Disabled; });
}

bool GCDAsyncSocket::isIPv6Enabled() const {
    return query([this] { return (config_ & kIPv6Disabled) == 0; });
}

void GCDAsyncSocket::setIPv6Enabled(bool flag) {
    runAsync([this, flag] { config_ = flag ? config_ & ~kIPv6Disabled : config_ | kIPv6Disabled; });
}

bool GCDAsyncSocket::isIPv4PreferredOverIPv6() const {
    // The preference is stored as kPreferIPv6, so IPv4 is preferred exactly when that bit is
    // clear.
    return query([this] { return (config_ & kPreferIPv6) == 0; });
}

void GCDAsyncSocket::setPreferIPv4OverIPv6(bool flag) {
    runAsync([this, flag] { config_ = flag ? config_ & ~kPreferIPv6 : config_ | kPreferIPv6; });
}

std::shared_ptr<void> GCDAsyncSocket::userData() const {
    return query([this] { return userData_; });
}

void GCDAsyncSocket::setUserData(std::shared_ptr<void> userData) {
    runAsync([this, userData = std::move(userData)] { userData_ = userData; });
}

// Progress.

GCDAsyncSocket::Progress GCDAsyncSocket::progressOfReadReturningTag() const {
    return query([this] {
        if (!currentRead_) {
            return Progress{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0};
        }
        const auto& read = *currentRead_;
        // A terminator or open-ended read has no known total and reports 1. A fixed read with 30
        // of 120 bytes done gives 0.25.
        const double fraction = read.readLength > 0 ? static_cast<double>(read.bytesDone) /
                                                          static_cast<double>(read.readLength)
                                                    : 1.0;
        return Progress{fraction, read.tag, read.bytesDone, read.readLength};
    });
}

GCDAsyncSocket::Progress GCDAsyncSocket::progressOfWriteReturningTag() const {
    return query([this] {
        if (!currentWrite_) {
            return Progress{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0};
        }
        const auto& write = *currentWrite_;
        const std::size_t total = write.length();
        // 300 of 1200 bytes written gives 0.25; a zero length reports 1 rather than dividing by
        // zero.
        const double fraction =
            total > 0 ? static_cast<double>(write.bytesDone) / static_cast<double>(total) : 1.0;
        return Progress{fraction, write.tag, write.bytesDone, total};
    });
}

// Descriptors and blocks.

void GCDAsyncSocket::performBlock(const dispatch::DispatchQueue::Block& block) {
    // Because it goes through runSync, a block passed from the socket queue itself runs inline
    // instead of deadlocking.
    runSync(block);
}

int GCDAsyncSocket::socketFD() const {
    // Off the socket queue, -1 is returned rather than a descriptor read from another thread. On
    // the queue, the IPv4 descriptor wins when both are set.
    return socketQueue_->isCurrent() ? (socket4FD_ != -1 ? socket4FD_ : socket6FD_) : -1;
}

int GCDAsyncSocket::socket4FD() const {
    return socketQueue_->isCurrent() ? socket4FD_ : -1;
}

int GCDAsyncSocket::socket6FD() const {
    return socketQueue_->isCurrent() ? socket6FD_ : -1;
}

namespace {
// CR and LF are one-byte views into this same array, so every span these functions return stays
// valid for the program's lifetime.
constexpr std::uint8_t kCRLF[] = {0x0D, 0x0A};
constexpr std::uint8_t kZero[] = {0x00};
} // namespace

std::span<const std::uint8_t> GCDAsyncSocket::CRLFData() {
    return kCRLF;
}

std::span<const std::uint8_t> GCDAsyncSocket::CRData() {
    return std::span(kCRLF).first(1);
}

std::span<const std::uint8_t> GCDAsyncSocket::LFData() {
    return std::span(kCRLF).last(1);
}

std::span<const std::uint8_t> GCDAsyncSocket::ZeroData() {
    return kZero;
}

} // namespace tarvo::net
