/*
 * Works out the sizes for one queued read: how many bytes each kind of read may take next, where a
 * terminator lies across the bytes already read and the socket's pre-buffer, and how the finished
 * bytes are handed back. The socket places bytes with ensureCapacityForAdditionalDataOfLength and
 * writePointer, sizes each step with the readLength helper that fits the read's kind, and calls
 * takeResult once the read completes. All positions count from startOffset in the shared buffer.
 * No method here changes bytesDone, so it must be updated between calls.
 */
#include "net/GCDAsyncReadPacket.h"

#include <algorithm>
#include <cstring>

namespace tarvo::net {

namespace {

// The first occurrence of `term` in `length` bytes at `data`, or null. The
// terminators are short (CR LF, mostly), where looking for the first byte
// and comparing the rest beats a general substring search.
const std::uint8_t* findTerm(const std::uint8_t* data, std::size_t length,
                             const std::vector<std::uint8_t>& term) {
    const std::size_t termLength = term.size();
    const std::uint8_t* const end = data + length;
    // The term must not be empty, because term[0] and termLength - 1 assume at least one byte.
    // memchr scans only the positions where a whole terminator still fits: with 10 bytes and a
    // 2-byte term it scans the first 9.
    while (static_cast<std::size_t>(end - data) >= termLength) {
        const auto* first = static_cast<const std::uint8_t*>(
            std::memchr(data, term[0], static_cast<std::size_t>(end - data) - (termLength - 1)));
        if (first == nullptr) {
            return nullptr;
        }
        // The first byte already matches, so only the rest is compared. On a mismatch the search
        // resumes one byte past this candidate, so overlapping starts are still tried.
        if (std::memcmp(first + 1, term.data() + 1, termLength - 1) == 0) {
            return first;
        }
        data = first + 1;
    }
    return nullptr;
}

} // namespace

GCDAsyncReadPacket::GCDAsyncReadPacket(Buffer buf, std::size_t offset, std::size_t maxLen,
                                       double timeoutSeconds, std::size_t length,
                                       std::vector<std::uint8_t> terminator, long readTag)
    : buffer(std::move(buf)), maxLength(maxLen), timeout(timeoutSeconds), readLength(length),
      term(std::move(terminator)), tag(readTag) {
    // A caller's buffer keeps its length so that takeResult can trim back to it. An owned buffer
    // starts at readLength bytes, which is 0 for open-ended and terminator reads, and its
    // startOffset stays 0.
    if (buffer) {
        startOffset = offset;
        originalBufferLength = buffer->size();
    } else {
        buffer = std::make_shared<std::vector<std::uint8_t>>(readLength);
        bufferOwner = true;
    }
}

void GCDAsyncReadPacket::ensureCapacityForAdditionalDataOfLength(std::size_t bytesToRead) {
    const std::size_t used = startOffset + bytesDone;
    // The free room behind the data is size minus used. With size 100, startOffset 10, bytesDone
    // 80 and 30 bytes to read, 10 < 30, so the buffer grows to 120.
    if (buffer->size() - used < bytesToRead) {
        buffer->resize(used + bytesToRead);
    }
}

std::size_t GCDAsyncReadPacket::readLengthForNonTermWithHint(std::size_t bytesAvailable) const {
    // A fixed length limits the step to what remains: readLength 100 with 60 done takes at most
    // 40. Without one, maxLength limits it the same way, and an open-ended read takes all that is
    // available.
    if (readLength > 0) {
        return std::min(bytesAvailable, readLength - bytesDone);
    }
    if (maxLength > 0) {
        return std::min(bytesAvailable, maxLength - bytesDone);
    }
    return bytesAvailable;
}

std::size_t GCDAsyncReadPacket::readLengthForTermWithHint(std::size_t bytesAvailable,
                                                          bool& shouldPreBuffer) const {
    std::size_t result = bytesAvailable;
    // maxLength caps the whole read, so at most maxLength minus bytesDone more bytes may be taken.
    if (maxLength > 0) {
        result = std::min(result, maxLength - bytesDone);
    }
    // The bytes are copied into the packet once anyway; reading straight
    // into it pays only when no resize is needed.
    const std::size_t space = buffer->size() - (startOffset + bytesDone);
    shouldPreBuffer = space < result;
    return result;
}

std::size_t
GCDAsyncReadPacket::readLengthForTermWithPreBuffer(const GCDAsyncSocketPreBuffer& preBuffer,
                                                   bool& found) const {
    found = false;
    const std::size_t termLength = term.size();
    std::size_t preLength = preBuffer.availableBytes();
    if (maxLength > 0) {
        preLength = std::min(preLength, maxLength - bytesDone);
    }
    const std::uint8_t* pre = preBuffer.readBuffer();
    const std::uint8_t* data = buffer->data() + startOffset;

    // A terminator that begins in the packet's tail and ends in the pre-buffer.
    const std::size_t tail = std::min(bytesDone, termLength - 1);
    // The longest split is tried first. With a 4-byte term and 10 bytes done, 3, then 2, then 1
    // tail bytes are compared with the term's head and the rest with the pre-buffer's start. A
    // match takes only the pre-buffer bytes that finish the term.
    for (std::size_t inTail = tail; inTail > 0; --inTail) {
        const std::size_t inPre = termLength - inTail;
        // A shorter tail needs more pre-buffer bytes, so once the pre-buffer cannot supply the
        // rest, no later split can match.
        if (inPre > preLength) {
            break;
        }
        if (std::memcmp(data + bytesDone - inTail, term.data(), inTail) == 0 &&
            std::memcmp(pre, term.data() + inTail, inPre) == 0) {
            found = true;
            return inPre;
        }
    }
    // A hit at offset 5 with a 2-byte term takes 7 bytes. With no hit every allowed byte is taken,
    // since all of it belongs to this read.
    if (preLength >= termLength) {
        const std::uint8_t* hit = findTerm(pre, preLength, term);
        if (hit != nullptr) {
            found = true;
            return static_cast<std::size_t>(hit - pre) + termLength;
        }
    }
    return preLength;
}

std::size_t
GCDAsyncReadPacket::readLengthForFurtherLines(const GCDAsyncSocketPreBuffer& preBuffer) const {
    const std::size_t termLength = term.size();
    // bytesDone equal to the term's length means the first line was the terminator alone, for
    // example a bare CR LF, and that line already ends the read.
    if (bytesDone == termLength) {
        return 0;
    }
    const std::uint8_t* pre = preBuffer.readBuffer();
    const std::size_t available = preBuffer.availableBytes();
    std::size_t taken = 0;
    // Each pass looks for the next line within at most maxLength bytes. A line whose terminator
    // lies beyond that, or one that is not whole yet, ends the loop and stays in the pre-buffer.
    while (available - taken >= termLength) {
        const std::size_t window = std::min(available - taken, maxLength);
        const std::uint8_t* hit = findTerm(pre + taken, window, term);
        if (hit == nullptr) {
            break;
        }
        const std::size_t lineLength = static_cast<std::size_t>(hit - (pre + taken)) + termLength;
        taken += lineLength;
        // A line made of the terminator alone is included and ends the set: lines of 12 and 2
        // bytes with CR LF give 14.
        if (lineLength == termLength) {
            break;
        }
    }
    return taken;
}

std::optional<std::size_t>
GCDAsyncReadPacket::searchForTermAfterPreBuffering(std::size_t numBytes) const {
    const std::size_t termLength = term.size();
    const std::size_t total = bytesDone + numBytes;
    // Start far enough back to catch a terminator spanning the old data and the new.
    const std::size_t from = bytesDone >= termLength - 1 ? bytesDone - (termLength - 1) : 0;
    const std::uint8_t* data = buffer->data() + startOffset;
    const std::uint8_t* hit = findTerm(data + from, total - from, term);
    if (hit == nullptr) {
        return std::nullopt;
    }
    const std::size_t end = static_cast<std::size_t>(hit - data) + termLength;
    // Bytes past the terminator's end belong to later reads: a total of 20 with the terminator
    // ending at 15 leaves 5.
    return total - end;
}

SocketData GCDAsyncReadPacket::takeResult() {
    // An owned buffer is trimmed to exactly the data and handed over whole.
    if (bufferOwner) {
        buffer->resize(bytesDone);
        return SocketData(std::move(buffer));
    }
    // Give back the room added for reads that came short, but never cut
    // below what the caller handed in.
    const std::size_t keep = std::max(startOffset + bytesDone, originalBufferLength);
    // A 50-byte buffer with offset 10, grown to 200 for reads that brought 30 bytes, keeps 50. Had
    // 60 bytes arrived, it would keep 70.
    if (buffer->size() > keep) {
        buffer->resize(keep);
    }
    return SocketData(std::move(buffer), startOffset, bytesDone);
}

} // namespace tarvo::net
