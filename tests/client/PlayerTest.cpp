/*
 * Tests the player's URL and listing parsers directly, then runs the built tarvo-player against
 * CannedServer. The fixture writes a credentials file before each test. Each run launches the
 * program with its output redirected to files in the test's scratch directory. The server records
 * every request head, so tests can check the resumed target and the signature sent. Exit status 0
 * means success, 1 a failure explained on stderr, and 2 a usage error.
 */
#include <arpa/inet.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "client/ListingDocument.h"
#include "client/PlayerUrl.h"
#include "crypto/RequestSignature.h"
#include "tests/support/TestProcess.h"

namespace tarvo {
namespace {

using player::ListingDocument;
using player::PlayerUrl;

TEST(PlayerUrl, KeepsTheTargetExactlyAsWritten) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        const char* port;
        const char* target;
    } cases[] = {
        {"http://127.0.0.1:3445/Music/", true, "127.0.0.1", "3445", "/Music/"},
        {"http://localhost/My%20Music/a%2fb.mp3?after=x%20y", true, "localhost", "3445",
         "/My%20Music/a%2fb.mp3?after=x%20y"},
        {"http://[::1]:8080/x#fragment", true, "::1", "8080", "/x"},
        {"http://host:9", true, "host", "9", "/"},
        {"https://host/x", false, "", "", ""},
        {"/Music/", false, "", "", ""},
        {"http://host/a b", false, "", "", ""},
    };
    // The cases show the rules: only http is accepted and a missing port becomes 3445. IPv6
    // brackets and any fragment are dropped, and an empty path becomes "/". Percent escapes stay
    // undecoded, while a raw space or a relative URL is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = PlayerUrl::parse(c.text);
        ASSERT_EQ(url.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(url->host, c.host);
            EXPECT_EQ(url->port, c.port);
            EXPECT_EQ(url->target, c.target);
        }
    }
    // resumedAfter replaces the query with after= and the percent-encoded name: space becomes %20,
    // '&' %26 and '+' %2B, while '.' stays.
    EXPECT_EQ(PlayerUrl::parse("http://h/Music/?after=a")->resumedAfter("a & b+c.mp3").target,
              "/Music/?after=a%20%26%20b%2Bc.mp3");
}

TEST(ListingDocument, ReadsEntriesAcrossPiecesAndKnowsWhenItIsComplete) {
    ListingDocument document;
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<readdir>\n"
                             "<file mod=\"1765540000\" size=\"705644\">Rock &amp; &lt;Roll&gt; "
                             "&quot;&apos;.mp3</file>\n<dir mod=\"17\">Live</dir>\n</readdir>\n";
    // The withheld last 12 characters are "\n</readdir>\n". Everything before them arrives one
    // character at a time, so entries and entities split across pieces must still parse. The
    // document may only report complete once the closing tag arrives.
    for (const char ch : text.substr(0, text.size() - 12)) {
        document.append(std::string_view(&ch, 1));
    }
    EXPECT_FALSE(document.complete());
    document.append(text.substr(text.size() - 12));
    EXPECT_TRUE(document.complete());
    ASSERT_EQ(document.entries().size(), 2u);
    // All five XML entities are decoded in names.
    EXPECT_EQ(document.entries()[0].name, "Rock & <Roll> \"'.mp3");
    EXPECT_EQ(document.entries()[0].size, 705644u);
    EXPECT_EQ(document.entries()[0].modified, 1765540000u);
    EXPECT_TRUE(document.entries()[1].isFolder);
    EXPECT_EQ(document.entries()[1].name, "Live");
}

// A loopback server that answers each connection with the reply its
// handler gives for the request head, then closes.
class CannedServer {
public:
    using Handler = std::function<std::string(const std::string& head)>;

    explicit CannedServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A zeroed address leaves port 0, so bind takes a free port, which getsockname then reads
        // back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 8);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread starts last, once the socket is listening and port_ is known.
        thread_ = std::thread([this] { serve(); });
    }
    ~CannedServer() {
        // shutdown wakes the blocked accept with an error, so serve returns and join can finish.
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }

    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }
    std::vector<std::string> heads() {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    void serve() {
        for (;;) {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            std::string head;
            char buffer[4096];
            // Reads only up to the blank line that ends the head, or until the peer closes or
            // fails; any request body is ignored.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                head.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                // The head is stored before replying, so once the player has its reply the test
                // finds its request in heads().
                heads_.push_back(head);
            }
            const std::string reply = handler_(head);
            // MSG_NOSIGNAL turns a write to a client that has hung up into an error instead of
            // SIGPIPE; closing the socket marks the end of replies that carry no Content-Length.
            send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class PlayerProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with a credentials file for one fixed name and password in its own
        // scratch directory.
        ASSERT_EQ(run({"credentials", "--name", "TarvoDMS", "--pass", "Xy3qB5nR9bCy3Eg1Jv2i",
                       "--write", creds()})
                      .status,
                  0);
    }

    std::string creds() const { return (dir / "creds").string(); }

    // The status is -1 unless the program exited normally; its output is read back from the files
    // after it ends.
    Outcome run(std::vector<std::string> args) const {
        args.insert(args.begin(), testing::builtProgram("tarvo-player").string());
        testing::ProcessOptions options;
        options.socketStdio = false;
        options.stdoutPath = dir / "out";
        options.stderrPath = dir / "err";
        auto process = testing::TestProcess::start(args, options);
        const auto status = process->wait();
        return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1,
                testing::readFile(dir / "out"), testing::readFile(dir / "err")};
    }

    static std::string signatureIn(const std::string& head) {
        const auto at = head.find("Authorization: Hash ");
        // The header prefix is 20 characters long and the 64 after it are the hex signature; a
        // missing header yields an empty string.
        return at == std::string::npos ? "" : head.substr(at + 20, 64);
    }

    testing::TempDir dir;
};

TEST_F(PlayerProcess, ReadsBackTheNameAndPasswordOfACredentialsFile) {
    const Outcome read = run({"credentials", "--read", creds()});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "name: TarvoDMS\npass: Xy3qB5nR9bCy3Eg1Jv2i\n");

    testing::writeFile(dir / "garbage", "0123");
    const Outcome garbage = run({"credentials", "--read", (dir / "garbage").string()});
    EXPECT_EQ(garbage.status, 1);
    EXPECT_NE(garbage.err.find("is not a credentials file"), std::string::npos) << garbage.err;
    // Combining --read with --name is a usage error, status 2.
    EXPECT_EQ(run({"credentials", "--read", creds(), "--name", "x"}).status, 2);
}

TEST_F(PlayerProcess, SignsTheDocumentedWorkedExample) {
    const Outcome result =
        run({"sign", "/Music/Demo%20Album/01%20-%20Sine.wav", "--creds", creds()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Authorization: Hash "
                          "f86cb97c0a3746a8c99a074ef8bdc40dac0bf2b40d3797380dafaf7af3303874\n");
}

TEST_F(PlayerProcess, ResumesABrokenListingAfterTheLastNameReceived) {
    CannedServer server([](const std::string& head) {
        const std::string top = "HTTP/1.1 200 OK\r\nContent-Type: application/xml; listing\r\n"
                                "Connection: close\r\n\r\n";
        // The trailing space matches only the first request, since the resumed one has a query
        // after "/Music/"; that first reply breaks off inside the second entry.
        if (head.starts_with("GET /Music/ ")) {
            return top + "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<readdir>\n"
                         "<file mod=\"0\" size=\"3\">a &amp; b.mp3</file>\n<dir mod=\"0\">Li";
        }
        return top + "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<readdir>\n"
                     "<dir mod=\"0\">Live</dir>\n</readdir>\n";
    });
    const Outcome result = run({"get", server.url("/Music/"), "--creds", creds()});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("a & b.mp3"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Live/"), std::string::npos) << result.out;
    const auto heads = server.heads();
    ASSERT_EQ(heads.size(), 2u);
    // The player resumes after "a & b.mp3", the last name it fully received.
    EXPECT_TRUE(heads[1].starts_with("GET /Music/?after=a%20%26%20b.mp3 HTTP/1.1\r\n")) << heads[1];
    // The signing credential is the name followed directly by the password, and each request is
    // signed over its own target, query included.
    const std::string creds = "TarvoDMSXy3qB5nR9bCy3Eg1Jv2i";
    EXPECT_EQ(signatureIn(heads[0]), RequestSignature::hexDigest("/Music/", creds));
    EXPECT_EQ(signatureIn(heads[1]),
              RequestSignature::hexDigest("/Music/?after=a%20%26%20b.mp3", creds));
}

TEST_F(PlayerProcess, FetchesARangeIntoAFile) {
    CannedServer server([](const std::string& head) -> std::string {
        // Any request without exactly this header gets 400, so success proves "--range 2-4" became
        // "Range: bytes=2-4".
        if (head.find("\r\nRange: bytes=2-4\r\n") == std::string::npos) {
            return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        }
        return "HTTP/1.1 206 Partial Content\r\nContent-Length: 3\r\n\r\ncde";
    });
    const Outcome result = run({"get", server.url("/Music/a.mp3"), "--creds", creds(), "--range",
                                "2-4", "-o", (dir / "song").string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing::readFile(dir / "song"), "cde");
}

TEST_F(PlayerProcess, SaysClearlyWhyARequestFailed) {
    CannedServer refused([](const std::string&) {
        return std::string("HTTP/1.1 401 Token\r\nContent-Length: 0\r\n\r\n");
    });
    const Outcome unauthorized = run({"get", refused.url("/Music/"), "--creds", creds()});
    EXPECT_EQ(unauthorized.status, 1);
    EXPECT_NE(unauthorized.err.find("the credentials do not match"), std::string::npos);

    // Nothing is expected to listen on loopback port 1, so this connection fails and the message
    // names the address.
    const Outcome nobody = run({"get", "http://127.0.0.1:1/Music/", "--creds", creds()});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_NE(nobody.err.find("no server listens on 127.0.0.1:1"), std::string::npos);

    // A missing credentials file is a runtime failure (1), not a usage error.
    const Outcome badCreds = run({"get", refused.url("/"), "--creds", (dir / "missing").string()});
    EXPECT_EQ(badCreds.status, 1);
    EXPECT_NE(badCreds.err.find("cannot read the credentials file"), std::string::npos);

    // An unsupported scheme and an unknown subcommand are both usage errors.
    EXPECT_EQ(run({"get", "ftp://x/", "--creds", creds()}).status, 2);
    EXPECT_EQ(run({"frobnicate"}).status, 2);
}

} // namespace
} // namespace tarvo
