/*
 * Checks HTTPFileResponse on real files in a temporary directory: reading in pieces, seeking, the
 * Last-Modified header and symbolic links. It also covers the failures that abort a response or
 * keep create from returning one. Each test gets a RecordingConnection as the response's delegate,
 * which counts data and abort notices, and a RecordingLogger registered with DDLog, so a test can
 * match exact log texts after a flush. PermissionChecksOn lowers the calling thread's
 * capabilities, so a denied read can be tested even when the tests run as root. The last test
 * checks HTTPDate formatting and which seconds dateAsString keeps.
 */
#include "http/HTTPFileResponse.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "http/HTTPDate.h"
#include "logging/DDLog.h"
#include "tests/logging/LoggingTestSupport.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using logging::test::RecordingLogger;
using logging::test::TempDirectory;

// Counts the delegate calls a response makes, and keeps the response that last aborted so a test
// can check the sender's identity.
class RecordingConnection : public HTTPResponseDelegate {
public:
    void responseHasAvailableData(HTTPResponse&) override { ++available; }
    void responseDidAbort(HTTPResponse& sender) override {
        ++aborts;
        lastSender = &sender;
    }

    std::atomic<int> available{0};
    std::atomic<int> aborts{0};
    const HTTPResponse* lastSender = nullptr;
};

// Deterministic letters whose runs differ by offset, so a read from the wrong place shows up.
// Indexes 0, 1 and 2 give 'a', 'h' and 'o', and index 26 gives (182 + 1) % 26 = 1, which is 'b'.
std::string patternOfLength(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return text;
}

void writeFile(const fs::path& path, const std::string& contents) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line runs.
    std::ofstream(path, std::ios::binary) << contents;
}

// Whether this process holds a descriptor open on `path`.
bool isOpenInThisProcess(const fs::path& path) {
    // The error_code overload of read_symlink returns an empty path for an entry it cannot read,
    // so the scan never throws.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == path) {
            return true;
        }
    }
    return false;
}

// Takes the calling thread's power to pass over file permissions for the
// guard's life, so that root reads files the way any other user does.
// Capabilities belong to a thread, and only the effective set changes, so
// the guard gives them back when it ends.
class PermissionChecksOn {
public:
    // Version 3 of the capability header uses two 32-bit data words, and capability n lives at bit
    // n % 32 of word n / 32. CAP_DAC_OVERRIDE (1) is bit 1 of word 0. Only the effective bits are
    // cleared; the permitted set keeps them, so the destructor can raise them again. If either
    // call fails, ok_ ends false.
    PermissionChecksOn() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        ok_ = syscall(SYS_capget, &header_, saved_) == 0;
        if (!ok_) {
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        }
        ok_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    // Restores the saved sets only when lowering them succeeded.
    ~PermissionChecksOn() {
        if (ok_) {
            syscall(SYS_capset, &header_, saved_);
        }
    }
    // Copying is deleted so the saved capabilities are restored exactly once.
    PermissionChecksOn(const PermissionChecksOn&) = delete;
    PermissionChecksOn& operator=(const PermissionChecksOn&) = delete;

    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

class HTTPFileResponseTest : public ::testing::Test {
protected:
    // Each test starts with a fresh connection and with the recorder registered. TearDown removes
    // every logger again, so no recorder outlives its test.
    void SetUp() override {
        logging::DDLog::addLogger(logger_);
        connection_ = std::make_shared<RecordingConnection>();
    }
    void TearDown() override { logging::DDLog::removeAllLoggers(); }

    // Flushes first, so any message not yet delivered to the recorder is counted.
    std::vector<std::string> loggedTexts() {
        logging::DDLog::flushLog();
        return logger_->texts();
    }

    // Matches a whole recorded text, not a part of one.
    bool logged(const std::string& text) {
        const auto texts = loggedTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // Passes the fixture's connection as delegate. Failing paths make create return null, as the
    // tests below expect.
    std::shared_ptr<HTTPFileResponse> create(const fs::path& path) {
        return HTTPFileResponse::create(path.string(), connection_);
    }

    static std::string read(HTTPFileResponse& response, std::size_t length) {
        return std::string(response.readDataOfLength(length).text());
    }

    // Formats the pointer the way fmt does, to rebuild the "HTTPFileResponse[...]" prefix of
    // per-response log lines.
    static std::string address(const void* object) { return fmt::format("{}", object); }

    TempDirectory dir_;
    std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
    std::shared_ptr<RecordingConnection> connection_;
};

TEST_F(HTTPFileResponseTest, ReadsInPiecesAndSeeks) {
    const auto path = dir_.path() / "song.mp3";
    const std::string contents = patternOfLength(10000);
    writeFile(path, contents);

    const auto response = create(path);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->contentLength(), 10000u);
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->offset(), 0u);

    // The offset advances by the bytes returned: 0 to 4000 here.
    const auto first = response->readDataOfLength(4000);
    EXPECT_EQ(first.text(), contents.substr(0, 4000));
    EXPECT_EQ(response->offset(), 4000u);
    EXPECT_FALSE(response->isDone());

    response->setOffset(9500);
    EXPECT_EQ(read(*response, 100), contents.substr(9500, 100));
    // The earlier piece is still intact while held.
    EXPECT_EQ(first.text(), contents.substr(0, 4000));
    // A request past the end gives what is left.
    EXPECT_EQ(read(*response, 524288), contents.substr(9600));
    EXPECT_TRUE(response->isDone());
    EXPECT_TRUE(read(*response, 10).empty());

    // Seeking back clears done. 333-byte reads then take 31 calls (30 full reads plus a 10-byte
    // tail), well under the cap of 100.
    response->setOffset(0);
    std::string whole;
    for (int i = 0; i < 100 && !response->isDone(); ++i) {
        whole += read(*response, 333);
    }
    EXPECT_EQ(whole, contents);
    EXPECT_EQ(connection_->aborts, 0);
    EXPECT_TRUE(loggedTexts().empty());
}

TEST_F(HTTPFileResponseTest, HeadOnlyUseNeverOpensTheFile) {
    const auto path = dir_.path() / "a.mp3";
    writeFile(path, "0123456789");
    auto response = create(path);
    ASSERT_NE(response, nullptr);

    // Everything a connection asks for a head.
    EXPECT_EQ(response->contentLength(), 10u);
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->httpHeaders().count("Last-Modified"), 1u);
    EXPECT_FALSE(response->isDone());
    EXPECT_FALSE(response->isChunked());
    EXPECT_FALSE(response->delayResponseHeaders());
    // Neither the head queries nor a closing connection open the file; only the first read does.
    response->connectionDidClose();
    EXPECT_FALSE(response->isOpen());
    EXPECT_FALSE(isOpenInThisProcess(path));

    EXPECT_EQ(read(*response, 4), "0123");
    EXPECT_TRUE(isOpenInThisProcess(path));
    // The descriptor stays with the file cache for the next request, until
    // the file changes.
    response.reset();
    writeFile(path, "changed");
    response = create(path);
    ASSERT_NE(response, nullptr);
    // The rewritten file has a new length, and after create no descriptor on the path remains
    // open, so the read sees the new seven bytes.
    EXPECT_FALSE(isOpenInThisProcess(path));
    EXPECT_EQ(read(*response, 10), "changed");
}

TEST_F(HTTPFileResponseTest, SymbolicLinkServesTheResolvedTarget) {
    fs::create_directory(dir_.path() / "real");
    const auto target = dir_.path() / "real" / "t.mp3";
    writeFile(target, "target bytes");
    fs::create_symlink(target, dir_.path() / "link.mp3");
    fs::create_directory_symlink(dir_.path() / "real", dir_.path() / "linkdir");

    // A link to the file and a path through a linked directory both report the canonical target
    // path and serve its bytes.
    for (const auto& path : {dir_.path() / "link.mp3", dir_.path() / "linkdir" / "t.mp3"}) {
        const auto response = create(path);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->filePath(), fs::canonical(target).string());
        EXPECT_EQ(read(*response, 100), "target bytes");
    }
}

TEST_F(HTTPFileResponseTest, ZeroByteFileAndDirectoryHaveLengthZeroAndStatus200) {
    writeFile(dir_.path() / "empty", "");
    fs::create_directory(dir_.path() / "folder");
    // Both are done at once with length 0, are not aborted and notify no abort, yet still carry a
    // Last-Modified header.
    for (const auto& path : {dir_.path() / "empty", dir_.path() / "folder"}) {
        const auto response = create(path);
        ASSERT_NE(response, nullptr) << path;
        EXPECT_EQ(response->contentLength(), 0u);
        EXPECT_EQ(response->status(), 200);
        EXPECT_TRUE(response->isDone());
        EXPECT_FALSE(response->isAborted());
        EXPECT_FALSE(response->httpHeaders().at("Last-Modified").empty());
    }
    EXPECT_EQ(connection_->aborts, 0);
}

TEST_F(HTTPFileResponseTest, MissingPathOrAttributesGiveNoResponse) {
    // A missing path and a file without attributes both give null and log a text naming the cause.
    EXPECT_EQ(HTTPFileResponse::create(std::nullopt, connection_), nullptr);
    EXPECT_TRUE(logged("HTTPFileResponse: Init failed - Nil filePath"));

    const auto missing = dir_.path() / "missing.mp3";
    EXPECT_EQ(create(missing), nullptr);
    EXPECT_TRUE(logged("HTTPFileResponse: Init failed - Unable to get file attributes. filePath: " +
                       missing.string()));
}

TEST_F(HTTPFileResponseTest, UnreadableFileGives403WithLastModified) {
    const auto path = dir_.path() / "secret.mp3";
    writeFile(path, "secret");
    // Mode 0200 leaves the owner write-only, so only capabilities could let a read through.
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);

    std::shared_ptr<HTTPFileResponse> response;
    {
        const PermissionChecksOn checks;
        ASSERT_TRUE(checks.ok());
        // The same open that a daemon without these powers would try.
        ASSERT_LT(open(path.c_str(), O_RDONLY), 0);
        // With the capabilities lowered, create still returns a response; the read yields nothing.
        response = create(path);
        ASSERT_NE(response, nullptr);
        EXPECT_TRUE(read(*response, 10).empty());
    }
    // The guard has ended here, yet the response stays at 403 with length 0 and aborted. No abort
    // notice reaches the connection, and Last-Modified is kept.
    EXPECT_EQ(response->status(), 403);
    EXPECT_EQ(response->contentLength(), 0u);
    EXPECT_TRUE(response->isAborted());
    EXPECT_FALSE(response->httpHeaders().at("Last-Modified").empty());
    EXPECT_FALSE(response->isOpen());
    EXPECT_EQ(connection_->aborts, 0);
    EXPECT_TRUE(
        logged("HTTPFileResponse: Init failed - Access denied. filePath: " + path.string()));
}

TEST_F(HTTPFileResponseTest, FileShrunkAfterTheHeadAbortsAfterWhatCouldBeRead) {
    const auto path = dir_.path() / "shrinking.mp3";
    const std::string contents = patternOfLength(10000);
    writeFile(path, contents);
    const auto response = create(path);
    ASSERT_NE(response, nullptr);

    EXPECT_EQ(read(*response, 4000), contents.substr(0, 4000));
    // Cut to 5000 bytes while 6000 of the announced 10000 remain unread.
    ASSERT_EQ(truncate(path.c_str(), 5000), 0);
    // The next read gets only bytes 4000 to 4999, and no abort yet.
    EXPECT_EQ(read(*response, 4000), contents.substr(4000, 1000));
    EXPECT_EQ(connection_->aborts, 0);

    // This read meets end of file before the announced length: it returns nothing, notifies the
    // connection once, logs the EOF, and leaves the response aborted but not done.
    EXPECT_TRUE(read(*response, 4000).empty());
    EXPECT_EQ(connection_->aborts, 1);
    EXPECT_EQ(connection_->lastSender, response.get());
    EXPECT_TRUE(response->isAborted());
    EXPECT_FALSE(response->isDone());
    EXPECT_TRUE(logged("HTTPFileResponse: Read EOF on file(" + path.string() + ")"));

    // Aborted is final, and the connection hears of it once.
    response->setOffset(0);
    EXPECT_TRUE(read(*response, 10).empty());
    EXPECT_EQ(connection_->aborts, 1);
}

TEST_F(HTTPFileResponseTest, FileRemovedBeforeFirstUseFailsToOpen) {
    const auto path = dir_.path() / "gone.mp3";
    writeFile(path, "bytes");
    // create succeeds because the file still exists; removing it afterwards makes the first read
    // fail to open it, abort and log with the response's address.
    const auto response = create(path);
    ASSERT_NE(response, nullptr);
    fs::remove(path);

    EXPECT_TRUE(read(*response, 5).empty());
    EXPECT_EQ(connection_->aborts, 1);
    EXPECT_TRUE(logged("HTTPFileResponse[" + address(response.get()) +
                       "]: Unable to open file. filePath: " + path.string()));
}

TEST_F(HTTPFileResponseTest, SeekBeyondFileOffsetsAborts) {
    const auto path = dir_.path() / "a.mp3";
    writeFile(path, "bytes");
    const auto response = create(path);
    ASSERT_NE(response, nullptr);

    // 2^63 lies one past the largest signed 64-bit file offset, so setOffset seeks at once, the
    // seek fails with errno 22 (EINVAL), and the response aborts.
    response->setOffset(std::uint64_t{1} << 63);
    EXPECT_EQ(connection_->aborts, 1);
    EXPECT_TRUE(logged("HTTPFileResponse[" + address(response.get()) +
                       "]: lseek failed - errno(22) filePath(" + path.string() + ")"));
}

TEST_F(HTTPFileResponseTest, AbortWithoutALiveConnectionIsHarmless) {
    const auto path = dir_.path() / "a.mp3";
    writeFile(path, "bytes");
    const auto response = create(path);
    ASSERT_NE(response, nullptr);
    // With the test's only pointer to the connection released, abort must still mark the response
    // aborted, and later reads must return nothing.
    connection_.reset();
    response->abort();
    EXPECT_TRUE(response->isAborted());
    EXPECT_TRUE(read(*response, 5).empty());
}

TEST_F(HTTPFileResponseTest, LastModifiedIsTheFileDate) {
    const auto path = dir_.path() / "dated.mp3";
    writeFile(path, "x");
    // The first timespec sets the access time and the second the modification time. The
    // modification time's 999999999 ns are dropped, not rounded, so the header reads :52.
    const timespec times[2] = {{1797081532, 0}, {1797081532, 999999999}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const auto response = create(path);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->httpHeaders(),
              (HTTPHeaderMap{{"Last-Modified", "Sat, 12 Dec 2026 13:18:52 GMT"}}));

    // Dates past the nanosecond clock's range still print.
    // (ext4 keeps dates up to 2446.)
    const timespec farFuture[2] = {{13569465600, 0}, {13569465600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), farFuture, 0), 0);
    EXPECT_EQ(create(path)->httpHeaders().at("Last-Modified"), "Sat, 01 Jan 2400 00:00:00 GMT");
}

TEST(HTTPDate, Format) {
    struct Case {
        std::int64_t seconds;
        std::string text;
    };
    // Covers the epoch, the 2000 leap day, the last second of year 9999, and one second before the
    // epoch.
    const std::vector<Case> cases = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {1797081532, "Sat, 12 Dec 2026 13:18:52 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
    };
    // Twice, and in an order that mixes remembered and evicted texts.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            const auto time = std::chrono::sys_seconds(std::chrono::seconds(c.seconds));
            // Each time is formatted twice in a row, so a remembered text must equal a fresh one.
            EXPECT_EQ(HTTPDate::stringFromTime(time), c.text);
            EXPECT_EQ(HTTPDate::stringFromTime(time), c.text);
        }
    }
    // The nanosecond clock, as the connection passes it, drops the fraction.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1797081532));
    // 999 ms past the second still print as :52.
    EXPECT_EQ(HTTPFileResponse::dateAsString(now + std::chrono::milliseconds(999)),
              "Sat, 12 Dec 2026 13:18:52 GMT");
}

} // namespace
} // namespace tarvo
