/*
 * Queues read requests and serves them, one at a time, on the socket queue. Each read* entry point
 * checks its arguments and builds a GCDAsyncReadPacket. A packet reads a fixed length, reads up to
 * a terminator, or takes whatever arrives, and it can write into a caller buffer at an offset.
 * queueRead appends the packet, and maybeDequeueRead makes it current, arms its timer and calls
 * doReadData. doReadData serves the packet first from preBuffer_ and then with one read() sized by
 * socketFDBytesAvailable_. It then completes the packet, reports progress, waits on the read
 * source, or handles end of stream through doReadEOF. The flags and socketFDBytesAvailable_ carry
 * state between calls; readAheadIntoPreBuffer fills preBuffer_ without any packet.
 */
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "net/GCDAsyncSocket.h"

namespace tarvo::net {

namespace {

// A null buffer counts as size zero, so 0 is the only offset accepted without one.
std::size_t bufferSize(const GCDAsyncSocket::Buffer& buffer) {
    return buffer ? buffer->size() : 0;
}

// A descriptor that still takes bytes after the peer's end of stream.
bool isStillWritable(int fd) {
    // A zero timeout makes poll() answer at once instead of blocking.
    pollfd pfd{fd, POLLOUT, 0};
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLOUT) != 0;
}

} // namespace

void GCDAsyncSocket::readDataWithTimeout(double timeout, long tag) {
    readDataWithTimeout(timeout, nullptr, 0, 0, tag);
}

void GCDAsyncSocket::readDataWithTimeout(double timeout, Buffer buffer, std::size_t offset,
                                         long tag) {
    readDataWithTimeout(timeout, std::move(buffer), offset, 0, tag);
}

void GCDAsyncSocket::readDataWithTimeout(double timeout, Buffer buffer, std::size_t offset,
                                         std::size_t maxLength, long tag) {
    // An offset past the buffer's end drops the request silently; no delegate call follows.
    if (offset > bufferSize(buffer)) {
        return;
    }
    // Zero readLength and an empty terminator make this an open-ended read. It completes as soon
    // as any bytes arrive, and maxLength caps it only when nonzero.
    queueRead(std::make_shared<GCDAsyncReadPacket>(std::move(buffer), offset, maxLength, timeout, 0,
                                                   std::vector<std::uint8_t>{}, tag));
}

void GCDAsyncSocket::readDataToLength(std::size_t length, double timeout, long tag) {
    readDataToLength(length, timeout, nullptr, 0, tag);
}

void GCDAsyncSocket::readDataToLength(std::size_t length, double timeout, Buffer buffer,
                                      std::size_t offset, long tag) {
    // A zero length is dropped, since a fixed-length read of nothing could never be told apart
    // from an open-ended one.
    if (length == 0 || offset > bufferSize(buffer)) {
        return;
    }
    queueRead(std::make_shared<GCDAsyncReadPacket>(std::move(buffer), offset, 0, timeout, length,
                                                   std::vector<std::uint8_t>{}, tag));
}

void GCDAsyncSocket::readDataToData(std::span<const std::uint8_t> data, double timeout, long tag) {
    readDataToData(data, timeout, nullptr, 0, 0, tag);
}

void GCDAsyncSocket::readDataToData(std::span<const std::uint8_t> data, double timeout,
                                    Buffer buffer, std::size_t offset, long tag) {
    readDataToData(data, timeout, std::move(buffer), offset, 0, tag);
}

void GCDAsyncSocket::readDataToData(std::span<const std::uint8_t> data, double timeout,
                                    std::size_t maxLength, long tag) {
    readDataToData(data, timeout, nullptr, 0, maxLength, tag);
}

void GCDAsyncSocket::readDataToData(std::span<const std::uint8_t> data, double timeout,
                                    Buffer buffer, std::size_t offset, std::size_t maxLength,
                                    long tag) {
    // A nonzero maxLength shorter than the terminator could never hold it. For example, a 4-byte
    // terminator with maxLength 3 is rejected.
    if (data.empty() || offset > bufferSize(buffer) || (maxLength > 0 && maxLength < data.size())) {
        return;
    }
    queueRead(std::make_shared<GCDAsyncReadPacket>(
        std::move(buffer), offset, maxLength, timeout, 0,
        std::vector<std::uint8_t>(data.begin(), data.end()), tag));
}

void GCDAsyncSocket::readLinesToData(std::span<const std::uint8_t> term, double timeout,
                                     std::size_t maxLineLength, long tag) {
    if (term.empty() || maxLineLength < term.size()) {
        return;
    }
    // There is no caller buffer. With takesLines set, completion in doReadData also takes from the
    // pre-buffer whatever length readLengthForFurtherLines gives, into the same result.
    auto packet = std::make_shared<GCDAsyncReadPacket>(
        nullptr, 0, maxLineLength, timeout, 0, std::vector<std::uint8_t>(term.begin(), term.end()),
        tag);
    packet->takesLines = true;
    queueRead(std::move(packet));
}

void GCDAsyncSocket::queueRead(std::shared_ptr<GCDAsyncReadPacket> packet) {
    // The socket is captured by shared_from_this so it outlives the hop. The flag test runs on the
    // socket queue, so requests made after a close or under kForbidReadsWrites are dropped there.
    socketQueue_->asyncOrRunNow([self = shared_from_this(), packet = std::move(packet)] {
        if ((self->flags_ & kSocketStarted) != 0 && (self->flags_ & kForbidReadsWrites) == 0) {
            self->readQueue_.push_back(packet);
            self->maybeDequeueRead();
        }
    });
}

void GCDAsyncSocket::maybeDequeueRead() {
    // Only one packet is current at a time, and queued packets wait while the socket is
    // unconnected.
    if (currentRead_ || (flags_ & kConnected) == 0) {
        return;
    }
    if (!readQueue_.empty()) {
        currentRead_ = std::move(readQueue_.front());
        readQueue_.pop_front();
        // The timer is armed before the first attempt, so the timeout covers the whole packet,
        // including waits between partial reads.
        setupTimerWithTimeout(Direction::Read, currentRead_->timeout);
        doReadData();
    } else if ((flags_ & kDisconnectAfterReads) != 0) {
        // When a disconnect after writes is also pending, closing waits until the write side has
        // drained too.
        if ((flags_ & kDisconnectAfterWrites) == 0 || (writeQueue_.empty() && !currentWrite_)) {
            closeWithError(std::nullopt);
        }
    }
}

void GCDAsyncSocket::doReadData() {
    if (!currentRead_ || (flags_ & kReadsPaused) != 0) {
        // A level-triggered source would fire on and on for bytes nobody takes.
        if (socketFDBytesAvailable_ > 0) {
            suspendReadSource();
        }
        return;
    }
    const bool hasBytesAvailable = socketFDBytesAvailable_ > 0;
    // Nothing is known to be waiting in the kernel and nothing is buffered, so the only thing to
    // do is wait for the read source.
    if (!hasBytesAvailable && preBuffer_.availableBytes() == 0) {
        // After the end of stream nothing more will come to wait for.
        if ((flags_ & kSocketHasReadEOF) == 0) {
            resumeReadSource();
        }
        return;
    }

    // Four states decide the ending: done completes the packet, error closes the socket, socketEOF
    // goes to doReadEOF, and waiting re-arms the source.
    GCDAsyncReadPacket& packet = *currentRead_;
    bool done = false;
    bool waiting = false;
    bool socketEOF = (flags_ & kSocketHasReadEOF) != 0;
    std::optional<Error> error;
    std::size_t totalBytesRead = 0;

    // Copies buffered bytes into the packet at its write pointer and counts them toward both the
    // packet and this call's progress report.
    auto takeFromPreBuffer = [&](std::size_t count) {
        if (count == 0) {
            return;
        }
        packet.ensureCapacityForAdditionalDataOfLength(count);
        std::memcpy(packet.writePointer(), preBuffer_.readBuffer(), count);
        preBuffer_.didRead(count);
        packet.bytesDone += count;
        totalBytesRead += count;
    };
    // This fires only for a terminator read that filled maxLength without finding the terminator.
    // For example, maxLength 10 with ten bytes and no terminator yet gives readMaxedOutError.
    auto checkMaxedOut = [&] {
        if (!done && packet.maxLength > 0 && packet.bytesDone >= packet.maxLength) {
            error = readMaxedOutError();
        }
    };

    // Buffered bytes arrived earlier than anything still in the kernel, so they must go into the
    // packet first to keep the stream in order.
    if (preBuffer_.availableBytes() > 0) {
        if (packet.isTermRead()) {
            takeFromPreBuffer(packet.readLengthForTermWithPreBuffer(preBuffer_, done));
            checkMaxedOut();
        } else {
            takeFromPreBuffer(packet.readLengthForNonTermWithHint(preBuffer_.availableBytes()));
            // A fixed-length read is done at exactly readLength. An open-ended read counts as done
            // here only if it reached maxLength; otherwise the check after the descriptor read
            // handles it.
            done = packet.readLength > 0
                       ? packet.bytesDone == packet.readLength
                       : packet.maxLength > 0 && packet.bytesDone == packet.maxLength;
        }
    }

    bool readIntoPreBuffer = false;
    // For terminator reads, readLengthForTermWithHint also decides, through readIntoPreBuffer,
    // whether bytes land in the pre-buffer first or straight in the packet.
    const std::size_t bytesToRead =
        !hasBytesAvailable ? 0
        : packet.isTermRead()
            ? packet.readLengthForTermWithHint(socketFDBytesAvailable_, readIntoPreBuffer)
            : packet.readLengthForNonTermWithHint(socketFDBytesAvailable_);
    // The descriptor is left alone once the packet is done, has failed, or the stream has ended.
    if (!done && !error && !socketEOF && bytesToRead > 0) {
        std::uint8_t* target;
        if (readIntoPreBuffer) {
            preBuffer_.ensureCapacityForWrite(bytesToRead);
            target = preBuffer_.writeBuffer();
        } else {
            packet.ensureCapacityForAdditionalDataOfLength(bytesToRead);
            target = packet.writePointer();
        }

        const ssize_t result = ::read(connectedFD(), target, bytesToRead);
        // noteReadResult keeps errno intact, so the checks below still see read()'s error.
        noteReadResult(result, bytesToRead);
        if (result < 0) {
            // An interrupted call is treated like a would-block: the source is resumed and the
            // read is retried when it fires.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                waiting = true;
            } else {
                error = Error::posix(errno, "Error in read() function");
            }
            // Clearing the hint makes the next call wait for a fresh report instead of trusting a
            // stale count.
            socketFDBytesAvailable_ = 0;
        } else if (result == 0) {
            socketEOF = true;
            flags_ |= kSocketHasReadEOF;
            socketFDBytesAvailable_ = 0;
        } else {
            const auto bytesRead = static_cast<std::size_t>(result);
            // A short read, or one that took the whole hint, leaves nothing known in the kernel.
            // For example, with a hint of 100, a request of 100 that gets 60 gives 0; a request of
            // 40 that gets 40 leaves 60.
            if (bytesRead < bytesToRead || bytesRead >= socketFDBytesAvailable_) {
                socketFDBytesAvailable_ = 0;
            } else {
                socketFDBytesAvailable_ -= bytesRead;
            }
            waiting = socketFDBytesAvailable_ == 0;

            // For a fixed-length read, the bytes already went straight into the packet, so only
            // the counts move.
            if (packet.readLength > 0) {
                packet.bytesDone += bytesRead;
                totalBytesRead += bytesRead;
                done = packet.bytesDone == packet.readLength;
            } else if (packet.isTermRead()) {
                if (readIntoPreBuffer) {
                    // The bytes went into the pre-buffer, so they are moved into the packet up to
                    // and including the terminator, as readLengthForTermWithPreBuffer decides.
                    preBuffer_.didWrite(bytesRead);
                    takeFromPreBuffer(packet.readLengthForTermWithPreBuffer(preBuffer_, done));
                } else {
                    // The overflow is the count of bytes read past the terminator, or none if no
                    // terminator was found. For example, with 10 bytes read and the terminator
                    // ending at byte 7, the overflow is 3 and kept is 7; bytes 7 to 9 are copied
                    // into the pre-buffer.
                    const auto overflow = packet.searchForTermAfterPreBuffering(bytesRead);
                    const std::size_t kept = overflow ? bytesRead - *overflow : bytesRead;
                    if (overflow && *overflow > 0) {
                        // Bytes past the terminator belong to later reads.
                        preBuffer_.ensureCapacityForWrite(*overflow);
                        std::memcpy(preBuffer_.writeBuffer(), packet.writePointer() + kept,
                                    *overflow);
                        preBuffer_.didWrite(*overflow);
                    }
                    packet.bytesDone += kept;
                    totalBytesRead += kept;
                    done = overflow.has_value();
                }
                checkMaxedOut();
            } else {
                // An open-ended read is complete with whatever one read() brought.
                packet.bytesDone += bytesRead;
                totalBytesRead += bytesRead;
                done = true;
            }
        }
    }
    if (!done && packet.readLength == 0 && !packet.isTermRead()) {
        // An open-ended read served from the pre-buffer alone.
        done = totalBytesRead > 0;
    }

    if (done) {
        // Line reads pull further lines already in the pre-buffer into this result, unless the
        // read hit maxLength.
        if (packet.takesLines && !error) {
            takeFromPreBuffer(packet.readLengthForFurtherLines(preBuffer_));
        }
        // completeCurrentRead clears currentRead_, so the packet reference above must not be used
        // after this.
        completeCurrentRead();
        // After an error no further read starts. After end of stream, one starts only if buffered
        // bytes can still serve it.
        if (!error && (!socketEOF || preBuffer_.availableBytes() > 0)) {
            maybeDequeueRead();
        }
    } else if (totalBytesRead > 0) {
        // Progress is reported only for an unfinished packet; a finished one is reported through
        // its completion.
        notifyPartialProgress(totalBytesRead, packet.tag, true);
    }
    if ((flags_ & kSocketStarted) == 0) {
        return; // A read dequeued above closed the socket.
    }
    // Only one ending applies, in this order: an error closes the socket, end of stream goes to
    // doReadEOF, and otherwise the source is re-armed to wait.
    if (error) {
        closeWithError(std::move(error));
    } else if (socketEOF) {
        doReadEOF();
    } else if (waiting) {
        resumeReadSource();
    }
}

// Reads one chunk of up to kUnmeasuredReadLength bytes into the pre-buffer. It does so only while
// reads are not paused and the pre-buffer is empty, so buffered data stays bounded.
void GCDAsyncSocket::readAheadIntoPreBuffer() {
    if ((flags_ & kReadsPaused) != 0 || preBuffer_.availableBytes() > 0) {
        // Enough waits for the next read; the rest stays with the kernel, and
        // the next read asks it without waiting to be told.
        socketFDBytesAvailable_ = kUnmeasuredReadLength;
        suspendReadSource();
        return;
    }
    // Room is made before read() so that writeBuffer() points at real storage of the requested
    // size.
    preBuffer_.ensureCapacityForWrite(kUnmeasuredReadLength);
    const ssize_t result = ::read(connectedFD(), preBuffer_.writeBuffer(), kUnmeasuredReadLength);
    // noteReadResult leaves errno as read() set it, which the errno tests below rely on.
    noteReadResult(result, kUnmeasuredReadLength);
    if (result > 0) {
        // The source stays armed: more bytes, or the end of the stream,
        // bring this back here, where they are left for the next read.
        preBuffer_.didWrite(static_cast<std::size_t>(result));
    } else if (result == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // A reset counts as an end too; the peer is gone either way.
        doReadEOF();
    }
    // Nothing to read: the report went stale (a read took the bytes).
}

void GCDAsyncSocket::noteReadResult(ssize_t result, std::size_t requested) {
    // A TCP read that comes back short, or would block, left the kernel
    // nothing: whatever arrives next is reported anew, so the read source
    // need not look at the descriptor again before waiting. (The connected
    // descriptor is always an IPv4 or IPv6 stream socket.)
    const bool drained = (result > 0 && static_cast<std::size_t>(result) < requested) ||
                         (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    if (drained && readSource_) {
        // markDrained may touch errno, and callers test read()'s errno after this returns.
        const int savedErrno = errno;
        readSource_->markDrained();
        errno = savedErrno;
    }
}

// The end of the stream either waits behind buffered bytes, half-closes the socket, or closes it
// fully.
void GCDAsyncSocket::doReadEOF() {
    flags_ |= kSocketHasReadEOF;
    if (preBuffer_.availableBytes() > 0) {
        // Later reads drain what is left; the descriptor has nothing more.
        suspendReadSource();
        return;
    }
    // Half-duplex keeps the socket open for writing after the peer stops sending. The
    // kReadStreamClosed flag makes sure the delegate hears of it only once.
    if ((config_ & kAllowHalfDuplexConnection) != 0 && isStillWritable(connectedFD())) {
        if ((flags_ & kReadStreamClosed) == 0) {
            flags_ |= kReadStreamClosed;
            notifyDelegate(
                [](GCDAsyncSocketDelegate& delegate, const std::shared_ptr<GCDAsyncSocket>& self) {
                    delegate.socketDidCloseReadStream(self);
                });
        }
        suspendReadSource();
        return;
    }
    // Without half-duplex, or with a descriptor that takes no more bytes, the end of the stream
    // closes the socket.
    closeWithError(connectionClosedError());
}

void GCDAsyncSocket::completeCurrentRead() {
    // takeResult hands over the packet's data, and the tag is copied first, because endCurrentRead
    // releases the packet.
    SocketData result = currentRead_->takeResult();
    const long tag = currentRead_->tag;
    notifyDelegate([result = std::move(result), tag](GCDAsyncSocketDelegate& delegate,
                                                     const std::shared_ptr<GCDAsyncSocket>& self) {
        delegate.socketDidReadData(self, result, tag);
    });
    endCurrentRead();
}

void GCDAsyncSocket::endCurrentRead() {
    // Only the deadline is cleared; a pending timer fire then finds no deadline and does nothing.
    cancelTimer(Direction::Read);
    currentRead_.reset();
}

} // namespace tarvo::net
