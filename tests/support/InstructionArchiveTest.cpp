/*
 * Tests how InstructionArchive encodes instruction dictionaries and how it writes and reads them
 * framed over a Unix socket pair: a round trip of mixed value types, a frame bigger than the
 * socket buffer written from a second thread, and malformed streams each refused with a specific
 * failure code.
 */
#include "support/InstructionArchive.h"

#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"

namespace tarvo::support {
namespace {

using Dictionary = InstructionArchive::Dictionary;

// Owns both ends of a connected stream socket pair; closing the writer is how a test signals end
// of stream to the reader.
class SocketPair {
public:
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    ~SocketPair() {
        closeWriter();
        close(fds_[0]);
    }
    int reader() const { return fds_[0]; }
    int writer() const { return fds_[1]; }
    void closeWriter() {
        if (fds_[1] >= 0) {
            close(fds_[1]);
            // Setting the writer to -1 keeps the destructor from closing it a second time.
            fds_[1] = -1;
        }
    }

private:
    int fds_[2];
};

Dictionary sampleInstructions() {
    return {
        {"command", PlistValue::string("wifi remove multiple")},
        {"ssid",
         PlistValue::array({PlistValue::string("Home"), PlistValue::string("Ke$ha \"Live\"")})},
        {"new logging level", PlistValue::integer(-3)},
        {"do add permissions", PlistValue::boolean(false)},
        {"file path", PlistValue::string("/Users/Shared/Grüße")},
    };
}

TEST(InstructionArchive, StringsIntegersBooleansAndListsSurviveTheArchive) {
    // The sample mixes a string, an array, a negative integer, a false boolean and a non-ASCII
    // path, and all of them must compare equal after decoding.
    auto decoded = InstructionArchive::decode(InstructionArchive::encode(sampleInstructions()));
    ASSERT_TRUE(decoded) << decoded.error().toString();
    EXPECT_EQ(*decoded, sampleInstructions());
}

TEST(InstructionArchive, FramedArchiveLargerThanThePipeBufferArrivesWhole) {
    SocketPair pair;
    Dictionary instructions = sampleInstructions();
    instructions.emplace("padding", PlistValue::string(std::string(3 * 1024 * 1024, 'p')));
    // A 3 MiB frame cannot fit in the socket buffer, so it is written from another thread while
    // this one reads; closing the writer afterwards ends the stream.
    std::thread writer([&] {
        EXPECT_TRUE(InstructionArchive::writeFramed(pair.writer(), instructions));
        pair.closeWriter();
    });
    auto read = InstructionArchive::readFramed(pair.reader());
    // The join comes before the assertions so the thread has finished even when an assertion
    // returns early.
    writer.join();
    ASSERT_TRUE(read) << read.error().toString();
    EXPECT_EQ(*read, instructions);
}

// Each case writes raw bytes, closes, and expects one kind of failure.
TEST(InstructionArchive, BrokenStreamsAreRefusedWithTheirReason) {
    // Builds a frame as an 8-byte length in host byte order followed by the payload; the length
    // may deliberately disagree with the payload size.
    auto framed = [](std::uint64_t length, std::vector<std::uint8_t> payload) {
        std::vector<std::uint8_t> bytes(sizeof length);
        std::memcpy(bytes.data(), &length, sizeof length);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    };
    auto arrayArchive = PropertyList::serialize(PlistValue::array({PlistValue::string("x")}),
                                                PropertyList::Format::Binary);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        InstructionArchive::ReadFailure failure;
    };
    // Fewer than 8 bytes give ShortLength, a length above kMaxLength gives TooLong before any
    // payload is read, length 100 with 3 bytes gives ShortPayload, and both an archived array and
    // bytes that are no archive give NotADictionary.
    const Case cases[] = {
        {"seven bytes of length", {1, 0, 0, 0, 0, 0, 0}, InstructionArchive::ShortLength},
        {"nothing at all", {}, InstructionArchive::ShortLength},
        {"one byte over the bound", framed(InstructionArchive::kMaxLength + 1, {}),
         InstructionArchive::TooLong},
        {"an absurd length", framed(~std::uint64_t{0}, {}), InstructionArchive::TooLong},
        {"payload cut short", framed(100, {1, 2, 3}), InstructionArchive::ShortPayload},
        {"a list, not a dictionary", framed(arrayArchive.size(), arrayArchive),
         InstructionArchive::NotADictionary},
        {"garbage", framed(4, {'j', 'u', 'n', 'k'}), InstructionArchive::NotADictionary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        ASSERT_EQ(write(pair.writer(), c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        // Closing the writer lets the reader see the end of the stream instead of blocking for
        // bytes that never come.
        pair.closeWriter();
        auto read = InstructionArchive::readFramed(pair.reader());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, c.failure) << read.error().description;
    }
}

} // namespace
} // namespace tarvo::support
