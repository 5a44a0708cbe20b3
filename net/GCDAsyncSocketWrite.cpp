#include <cerrno>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include "net/GCDAsyncSocket.h"

namespace tarvo::net {

void GCDAsyncSocket::writeData(SocketData data, double timeout, long tag) {
    if (data.empty()) {
        return;
    }
    auto packet = std::make_shared<GCDAsyncWritePacket>();
    packet->buffer = std::move(data);
    packet->tag = tag;
    packet->timeout = timeout;
    enqueueWrite(std::move(packet));
}

void GCDAsyncSocket::writeFile(std::shared_ptr<const void> owner, int fd, std::uint64_t offset,
                               std::size_t length, double timeout, long tag) {
    if (length == 0 || fd < 0) {
        return;
    }
    auto packet = std::make_shared<GCDAsyncWritePacket>();
    packet->tag = tag;
    packet->timeout = timeout;
    packet->fileOwner = std::move(owner);
    packet->fileFD = fd;
    packet->fileOffset = offset;
    packet->fileLength = length;
    enqueueWrite(std::move(packet));
}

void GCDAsyncSocket::enqueueWrite(std::shared_ptr<GCDAsyncWritePacket> packet) {
    // Usually the socket queue is idle here, and the write starts without a
    // hand-off to another turn of the pool.
    socketQueue_->asyncOrRunNow([self = shared_from_this(), packet = std::move(packet)] {
        if ((self->flags_ & kSocketStarted) != 0 && (self->flags_ & kForbidReadsWrites) == 0) {
            self->writeQueue_.push_back(packet);
            self->maybeDequeueWrite();
        }
    });
}

void GCDAsyncSocket::maybeDequeueWrite() {
    if (currentWrite_ || (flags_ & kConnected) == 0) {
        return;
    }
    if (!writeQueue_.empty()) {
        currentWrite_ = std::move(writeQueue_.front());
        writeQueue_.pop_front();
        setupTimerWithTimeout(Direction::Write, currentWrite_->timeout);
        doWriteData();
    } else if ((flags_ & kDisconnectAfterWrites) != 0) {
        if ((flags_ & kDisconnectAfterReads) == 0 || (readQueue_.empty() && !currentRead_)) {
            closeWithError(std::nullopt);
        }
    }
}

void GCDAsyncSocket::doWriteData() {
    if (!currentWrite_ || (flags_ & kWritesPaused) != 0) {
        // A writable descriptor would fire on and on with nothing to write.
        if ((flags_ & kSocketCanAcceptBytes) != 0) {
            suspendWriteSource();
        }
        return;
    }
    if ((flags_ & kSocketCanAcceptBytes) == 0) {
        resumeWriteSource();
        return;
    }

    GCDAsyncWritePacket& packet = *currentWrite_;
    const std::size_t remaining = packet.length() - packet.bytesDone;
    ssize_t result;
    if (packet.isFile()) {
        auto fileOffset = static_cast<off_t>(packet.fileOffset + packet.bytesDone);
        result = ::sendfile(connectedFD(), packet.fileFD, &fileOffset, remaining);
        if (result == 0) {
            // The file ended before the run did: it shrank under the write.
            result = -1;
            errno = EIO;
        }
    } else {
        result =
            ::send(connectedFD(), packet.buffer.data() + packet.bytesDone, remaining, MSG_NOSIGNAL);
    }
    bool waiting = false;
    std::optional<Error> error;
    std::size_t bytesWritten = 0;
    if (result < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            waiting = true;
        } else {
            error = Error::posix(errno, "Error in write() function");
        }
    } else {
        bytesWritten = static_cast<std::size_t>(result);
        packet.bytesDone += bytesWritten;
        // A short write means the send buffer is full.
        waiting = bytesWritten < remaining;
    }
    if (waiting) {
        flags_ &= ~kSocketCanAcceptBytes;
        resumeWriteSource();
    }

    if (packet.bytesDone == packet.length()) {
        completeCurrentWrite();
        // The next write starts on a later turn of the queue, so that a long
        // queue of small writes never nests. With nothing queued and no
        // disconnect waiting for the writes, that turn would find nothing to
        // do: a later write or disconnect starts it itself.
        if (!writeQueue_.empty() || (flags_ & kDisconnectAfterWrites) != 0) {
            socketQueue_->async([self = shared_from_this()] { self->maybeDequeueWrite(); });
        }
    } else if (bytesWritten > 0) {
        notifyPartialProgress(bytesWritten, packet.tag, false);
    }
    if (error) {
        closeWithError(std::move(error));
    }
}

void GCDAsyncSocket::completeCurrentWrite() {
    const long tag = currentWrite_->tag;
    notifyDelegate(
        [tag](GCDAsyncSocketDelegate& delegate, const std::shared_ptr<GCDAsyncSocket>& self) {
            delegate.socketDidWriteDataWithTag(self, tag);
        });
    endCurrentWrite();
}

void GCDAsyncSocket::endCurrentWrite() {
    cancelTimer(Direction::Write);
    currentWrite_.reset();
}

} // namespace tarvo::net
