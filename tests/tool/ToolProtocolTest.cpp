/*
 * Drives the built shareTool as a child process over a pipe, feeding it length-framed instruction
 * archives and checking its exit status, the result file and its captured stderr. framed builds
 * the wire form: an 8-byte host-order length followed by the payload; its dictionary overload
 * encodes with InstructionArchive first. ToolRun owns one temporary directory and one process per
 * test. It has to exist before a request is framed, because the result path lives in its
 * directory, and send is called once because it closes the pipe and reaps the child. exitStatus
 * turns a wait status into an exit code, or -1.
 */
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/InstructionArchive.h"
#include "support/ToolCommands.h"
#include "tests/support/TestProcess.h"

namespace tarvo::tool {
namespace {

using Dictionary = PlistValue::Dictionary;
namespace t = tarvo::testing;

// Seeded into the result file before each run, so reading it back unchanged shows that the tool
// never wrote a result.
constexpr const char* kUntouched = "untouched";

// The length is copied raw and not taken from the payload, so a frame can claim any size. For
// example, framed(4, {'j','u','n','k'}) gives 12 bytes, and the first 8 hold 4.
std::vector<std::uint8_t> framed(std::uint64_t length, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> bytes(sizeof length + payload.size());
    std::memcpy(bytes.data(), &length, sizeof length);
    std::copy(payload.begin(), payload.end(), bytes.begin() + sizeof length);
    return bytes;
}

// Uses the archive's real size, so this frame's length always matches its payload.
std::vector<std::uint8_t> framed(const Dictionary& instructions) {
    auto archive = support::InstructionArchive::encode(instructions);
    return framed(archive.size(), archive);
}

// One run of the real shareTool: the bytes a client writes, then the exit
// status, the result file and the console.
class ToolRun {
public:
    explicit ToolRun(t::ProcessOptions options = {}) {
        // stderr goes to a file that console() reads back. HOME points at the temporary directory,
        // so the tool's home files land there.
        options.stderrPath = dir_ / "stderr.txt";
        options.environment.push_back("HOME=" + dir_.path().string());
        // The file exists before the tool starts and can be written by every user, so a tool
        // running under another uid can still overwrite it.
        t::writeFile(resultPath(), kUntouched);
        chmod(resultPath().c_str(), 0666);
        process_ = t::TestProcess::start({t::builtProgram("shareTool").string()}, options);
        EXPECT_TRUE(process_);
    }

    std::string resultPath() const { return (dir_ / "result").string(); }
    std::string result() const { return t::readFile(resultPath()); }
    std::string console() const { return t::readFile(dir_ / "stderr.txt"); }

    // Sends `bytes`, closes the client's end and waits for the tool.
    std::optional<int> send(const std::vector<std::uint8_t>& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // write may accept fewer bytes than asked when the pipe is full, so the loop advances
            // by what was taken and retries the rest.
            ssize_t count = write(process_->pipe(), bytes.data() + sent, bytes.size() - sent);
            if (count <= 0) {
                break; // the tool stopped reading, as it may
            }
            sent += static_cast<std::size_t>(count);
        }
        // Closing the pipe gives the tool end-of-file, which is what ends a short or empty stream;
        // without it the tool would wait for bytes that never come.
        process_->closePipe();
        return process_->wait();
    }

    Dictionary request(const char* command) const {
        // "result path" is always present. Passing nullptr leaves "command" out entirely instead
        // of sending an empty string.
        Dictionary instructions = {{"result path", PlistValue::string(resultPath())}};
        if (command != nullptr) {
            instructions.emplace("command", PlistValue::string(command));
        }
        return instructions;
    }

private:
    t::TempDir dir_;
    std::unique_ptr<t::TestProcess> process_;
};

int exitStatus(std::optional<int> status) {
    EXPECT_TRUE(status) << "the tool did not end";
    EXPECT_TRUE(status && WIFEXITED(*status));
    // Gives -1 when there is no status or the tool died from a signal, so comparisons against 0 or
    // 255 fail instead of reading a meaningless code.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

TEST(ToolProtocol, BrokenInstructionStreamsEndTheRunWithoutAResult) {
    std::vector<std::uint8_t> notADictionary = framed(4, {'j', 'u', 'n', 'k'});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Each case breaks the stream at a different stage. 7 bytes is one short of the 8-byte length,
    // the third case claims 16777217 bytes (one past 16 MiB), and the fourth promises 64 bytes but
    // sends 3.
    const Case cases[] = {
        {"closed after 7 bytes of length", {8, 0, 0, 0, 0, 0, 0}},
        {"nothing written", {}},
        {"length above 16 MiB", framed(16 * 1024 * 1024 + 1, {})},
        {"payload shorter than its length", framed(64, {1, 2, 3})},
        {"payload that is no archive", notADictionary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run;
        EXPECT_EQ(exitStatus(run.send(c.bytes)), 255);
        EXPECT_EQ(run.result(), kUntouched);
    }
}

TEST(ToolProtocol, CommandsAreDispatchedByTheirExactName) {
    struct Case {
        const char* command;
        const char* result;
    };
    // Every case, including the exactly spelled name and a missing command, is expected to end
    // with status 0 and "tool result fail" in the result file.
    const Case cases[] = {
        {"set logging level", "tool result fail"},
        {"Set Logging Level", "tool result fail"},
        {"SET LOGGING LEVEL", "tool result fail"},
        {"no such command", "tool result fail"},
        {nullptr, "tool result fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command ? c.command : "(no command)");
        ToolRun run;
        EXPECT_EQ(exitStatus(run.send(framed(run.request(c.command)))), 0);
        EXPECT_EQ(run.result(), c.result);
    }
}

TEST(ToolProtocol, InstructionsLargerThanThePipeBufferArriveWhole) {
    ToolRun run;
    Dictionary instructions = run.request("set logging level");
    // 2 MiB of padding is more than the pipe holds at once, so both send's partial-write loop and
    // the tool's repeated reads get exercised.
    instructions.emplace("padding", PlistValue::string(std::string(2 * 1024 * 1024, 'p')));
    EXPECT_EQ(exitStatus(run.send(framed(instructions))), 0);
    EXPECT_EQ(run.result(), "tool result fail");
}

TEST(ToolProtocol, MissingResultPathEndsWithStatus255AfterTheCommand) {
    ToolRun run;
    EXPECT_EQ(exitStatus(run.send(framed({{"command", PlistValue::string("set logging level")}}))),
              255);
    // The console line shows that the command was read and handled before the missing path ended
    // the run with 255.
    EXPECT_NE(run.console().find("missing path!\n"), std::string::npos) << run.console();
    EXPECT_EQ(run.result(), kUntouched);
}

TEST(ToolProtocol, ResultFileKeepsItsOwnerAndMode) {
    const uid_t nobody = 65534;
    ToolRun run;
    // Changing the owner to uid and gid 65534 needs privilege, so an ASSERT stops the test where
    // that is not granted.
    ASSERT_EQ(chown(run.resultPath().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(run.resultPath().c_str(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(stat(run.resultPath().c_str(), &before), 0);

    EXPECT_EQ(exitStatus(run.send(framed(run.request("set logging level")))), 0);
    EXPECT_EQ(run.result(), "tool result fail");
    struct stat after {};
    ASSERT_EQ(stat(run.resultPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, nobody);
    EXPECT_EQ(after.st_gid, static_cast<gid_t>(nobody));
    // The 07777 mask keeps the permission bits plus setuid, setgid and sticky, and drops the
    // file-type bits.
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    // An unchanged inode means the tool rewrote the existing file rather than putting a new file
    // in its place.
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
}

TEST(ToolProtocol, RefusesToRunWithoutRoot) {
    t::ProcessOptions options;
    options.uid = 65534;
    ToolRun run(options);
    auto status = run.send(framed(run.request("set logging level")));
    // Exit codes 126 and 127 are read as the program not being runnable by uid 65534, so the test
    // is skipped instead of failed.
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) >= 126 &&
        WEXITSTATUS(*status) <= 127) {
        GTEST_SKIP() << "the build folder is not open to other users";
    }
    EXPECT_EQ(exitStatus(status), 255);
    EXPECT_EQ(run.result(), kUntouched);
}

} // namespace
} // namespace tarvo::tool
