/*
 * Closes a socket, either at once or after its queued reads, writes or both have drained, and
 * reports the close to the delegate. disconnect runs synchronously on the socket queue. The
 * disconnect-after forms set flags asynchronously and call maybeClose, which tests the drain
 * condition. closeWithError tears down operations, timers, queues and sources in one place and
 * resets every flag.
 */
#include <unistd.h>

#include "net/GCDAsyncSocket.h"

namespace tarvo::net {

void GCDAsyncSocket::disconnect() {
    runSync([this] {
        // Does nothing on a socket that never started, so no disconnect callback is made for it.
        if ((flags_ & kSocketStarted) != 0) {
            closeWithError(std::nullopt);
        }
    });
}

void GCDAsyncSocket::disconnectAfterReading() {
    disconnectAfter(kDisconnectAfterReads);
}

void GCDAsyncSocket::disconnectAfterWriting() {
    disconnectAfter(kDisconnectAfterWrites);
}

void GCDAsyncSocket::disconnectAfterReadingAndWriting() {
    disconnectAfter(kDisconnectAfterReads | kDisconnectAfterWrites);
}

void GCDAsyncSocket::disconnectAfter(std::uint32_t disconnectFlags) {
    socketQueue_->async([self = shared_from_this(), disconnectFlags] {
        if ((self->flags_ & kSocketStarted) != 0) {
            self->flags_ |= kForbidReadsWrites | disconnectFlags;
            // Called at once, so the socket closes now if the chosen queues are already empty.
            self->maybeClose();
        }
    });
}

void GCDAsyncSocket::maybeClose() {
    const bool readsDrained = readQueue_.empty() && !currentRead_;
    const bool writesDrained = writeQueue_.empty() && !currentWrite_;
    bool shouldClose = false;
    // Example: with both flags set, drained reads but one pending write keep the socket open; with
    // only kDisconnectAfterWrites, pending reads do not matter.
    if ((flags_ & kDisconnectAfterReads) != 0) {
        shouldClose = readsDrained && ((flags_ & kDisconnectAfterWrites) == 0 || writesDrained);
    } else if ((flags_ & kDisconnectAfterWrites) != 0) {
        shouldClose = writesDrained;
    }
    if (shouldClose) {
        closeWithError(std::nullopt);
    }
}

void GCDAsyncSocket::closeWithError(std::optional<Error> error, bool notify) {
    endCurrentRead();
    endCurrentWrite();
    releaseTimers();
    readQueue_.clear();
    writeQueue_.clear();
    preBuffer_.reset();

    // A descriptor that has a source is closed by that source's cancel handler, so it is closed
    // directly only when no source exists.
    const bool hasSources = accept4_.source || accept6_.source || readSource_ || writeSource_;
    if (!hasSources) {
        if (socket4FD_ != -1) {
            ::close(socket4FD_);
        }
        if (socket6FD_ != -1) {
            ::close(socket6FD_);
        }
    } else {
        // A suspended source runs its cancel handler, which closes the
        // descriptor, only once it is resumed.
        for (AcceptChannel* channel : {&accept4_, &accept6_}) {
            if (channel->retryTimer) {
                channel->retryTimer->cancel();
            }
            if (channel->source) {
                if (channel->suspended) {
                    channel->source->resume();
                }
                channel->source->cancel();
            }
            *channel = AcceptChannel{};
        }
        if (readSource_) {
            if ((flags_ & kReadSourceSuspended) != 0) {
                readSource_->resume();
            }
            readSource_->cancel();
            readSource_.reset();
        }
        if (writeSource_) {
            if ((flags_ & kWriteSourceSuspended) != 0) {
                writeSource_->resume();
            }
            writeSource_->cancel();
            writeSource_.reset();
        }
    }
    socket4FD_ = -1;
    socket6FD_ = -1;
    socketFDBytesAvailable_ = 0;

    // Read before flags_ is cleared. A socket that never started, or a call with notify false,
    // tells the delegate nothing.
    const bool wasStarted = (flags_ & kSocketStarted) != 0;
    flags_ = 0;
    if (wasStarted && notify) {
        notifyDelegate([error = std::move(error)](GCDAsyncSocketDelegate& delegate,
                                                  const std::shared_ptr<GCDAsyncSocket>& self) {
            delegate.socketDidDisconnect(self, error);
        });
    }
}

} // namespace tarvo::net
