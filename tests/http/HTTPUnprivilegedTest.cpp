// A file the serving process may not read: the server runs in a process of
// its own that drops to an unprivileged user after listening, since the
// tests run as root.

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/http/HTTPTestServer.h"
#include "tests/http/RawHTTPClient.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo::test {
namespace {

// The user id the helper process drops to after it starts listening.
constexpr uid_t kNobody = 65534;

// The helper program, its input pipe (closed to stop it) and its port.
class ServeFolderProcess {
public:
    ServeFolderProcess(const std::filesystem::path& root, uid_t uid) {
        int input[2];
        int output[2];
        // With O_CLOEXEC only the copies dup2 places on stdin and stdout survive exec, so the
        // child holds no write end of `input`. Closing input_ in the parent is then seen by the
        // child as the end of its input. If a pipe fails, pid_ stays -1 and port_ stays 0.
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        const std::string program = std::string(TARVO_BINARY_DIR) + "/bin/http_serve_folder";
        const std::string rootText = root.string();
        const std::string uidText = std::to_string(uid);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            execl(program.c_str(), program.c_str(), rootText.c_str(), uidText.c_str(), nullptr);
            // Reached only if exec fails; _exit leaves without running the parent's copied
            // destructors or stdio flushes.
            _exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        char text[16] = {};
        std::size_t used = 0;
        // Reads the port line one byte at a time, up to 15 characters or a newline. For example,
        // "41234\n" gives 41234; the zero-filled buffer ends the text for strtoul, and output that
        // ends before any digit gives 0.
        while (used < sizeof text - 1 && ::read(output[0], text + used, 1) == 1 &&
               text[used] != '\n') {
            ++used;
        }
        ::close(output[0]);
        port_ = static_cast<std::uint16_t>(std::strtoul(text, nullptr, 10));
    }
    // Closing the input first tells the helper to stop; waitpid then reaps it.
    ~ServeFolderProcess() {
        if (input_ >= 0) {
            ::close(input_);
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::uint16_t port_ = 0;
};

TEST(HTTPUnprivilegedTest, AFileTheServerMayNotReadIsRefusedWith403) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to start a server as another user";
    }
    TempRoot root;
    // 0755 lets the unprivileged user reach the folder. A 0600 file owned by root stays unreadable
    // to it, while a 0644 file is readable.
    std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
    root.write("/secret.flac", patternBytes(5000));
    root.write("/open.flac", patternBytes(5000));
    std::filesystem::permissions(root.resolve("/secret.flac"), std::filesystem::perms(0600));
    std::filesystem::permissions(root.resolve("/open.flac"), std::filesystem::perms(0644));

    ServeFolderProcess process(root.path(), kNobody);
    ASSERT_NE(process.port(), 0);
    RawHTTPClient client(process.port());
    ASSERT_TRUE(client.send(requestHead("/secret.flac")));
    const auto refused = client.readResponse();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    // The refusal has an empty body with Content-Length 0, yet still carries Last-Modified.
    EXPECT_EQ(refused->header("content-length"), "0");
    EXPECT_FALSE(refused->header("last-modified").empty());
    EXPECT_EQ(refused->body, "");
    // Ranges do not apply to a refusal; the connection stays open.
    ASSERT_TRUE(client.send(requestHead("/secret.flac", "Range: bytes=0-1\r\n")));
    const auto again = client.readResponse();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 403);
    // The same connection still serves a readable file in full afterwards.
    ASSERT_TRUE(client.send(requestHead("/open.flac")));
    const auto served = client.readResponse();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, patternBytes(5000));
}

} // namespace
} // namespace tarvo::test
