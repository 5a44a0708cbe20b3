// The listening server: start and stop, the connection list, and the
// daemon that listens through it.

#include "http/HTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/http/HTTPTestServer.h"
#include "tests/http/RawHTTPClient.h"
#include "tests/testsupport/DaemonProcess.h"

namespace tarvo::test {
namespace {

// A second server on a port already in use must fail to start with the POSIX EADDRINUSE error. It
// must also be left not running, with listening port 0 and no published name.
TEST(HTTPServerTest, StartingOnAPortInUseFailsWithTheSocketError) {
    HTTPTestServer first;
    auto second = HTTPServer::create();
    second->setPort(first.port());
    Error error;
    EXPECT_FALSE(second->start(&error));
    EXPECT_EQ(error.domain, kPosixErrorDomain);
    EXPECT_EQ(error.code, EADDRINUSE);
    EXPECT_FALSE(second->isRunning());
    EXPECT_EQ(second->listeningPort(), 0);
    EXPECT_FALSE(second->publishedName());
}

TEST(HTTPServerTest, StopKeepingConnectionsLetsTransfersFinish) {
    HTTPTestServer server;
    // Together with the 16 KiB receive buffer, the 6 MiB body is still being sent when stop(true)
    // runs.
    const std::string file = patternBytes(6 * 1024 * 1024);
    server.writeFile("big.bin", file);
    RawHTTPClient client(server.port(), 16 * 1024);
    ASSERT_TRUE(client.send(requestHead("/big.bin")));
    const auto head = client.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(server.server()->numberOfHTTPConnections(), 1u);

    // stop(true) closes only the listener: new connections are refused and listeningPort is 0,
    // while the open connection stays listed and delivers the whole file unchanged.
    server.server()->stop(true);
    EXPECT_FALSE(server.server()->isRunning());
    EXPECT_EQ(server.server()->listeningPort(), 0);
    EXPECT_FALSE(RawHTTPClient(server.port()).connected());
    EXPECT_EQ(server.server()->numberOfHTTPConnections(), 1u);

    EXPECT_TRUE(client.readBytes(file.size()) == file);
    client.close();
    // The connection leaves the list only after the client closes, and not at once, hence the
    // polling.
    EXPECT_TRUE(waitUntil([&] { return server.server()->numberOfHTTPConnections() == 0; }));
}

TEST(HTTPServerTest, StopClosesConnectionsAndTheServerStartsAgain) {
    HTTPTestServer server;
    server.writeFile("big.bin", patternBytes(6 * 1024 * 1024));
    RawHTTPClient idle(server.port());
    RawHTTPClient busy(server.port(), 16 * 1024);
    ASSERT_TRUE(busy.send(requestHead("/big.bin")));
    ASSERT_TRUE(busy.readHead());
    // Polled because the idle client sends nothing, so its acceptance shows only in the count.
    EXPECT_TRUE(waitUntil([&] { return server.server()->numberOfHTTPConnections() == 2; }));

    // stop() with no argument drops every connection at once, so the count is 0 right after it
    // returns and both clients see their connections end.
    server.server()->stop();
    EXPECT_EQ(server.server()->numberOfHTTPConnections(), 0u);
    EXPECT_TRUE(idle.waitForClose());
    EXPECT_TRUE(busy.waitForClose());

    // Port 0 asks for any free port instead of the one used before, so the restart must be reached
    // through listeningPort().
    server.server()->setPort(0);
    ASSERT_TRUE(server.server()->start());
    RawHTTPClient again(server.server()->listeningPort());
    ASSERT_TRUE(again.send(requestHead("/missing")));
    const auto response = again.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
}

TEST(HTTPServerTest, EveryEndedConnectionLeavesTheList) {
    HTTPTestServer server;
    server.writeFile("a.txt", "hello");
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<RawHTTPClient>> clients;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<RawHTTPClient>(server.port()));
            ASSERT_TRUE(clients.back()->send(requestHead("/a.txt")));
        }
        for (auto& client : clients) {
            const auto response = client->readResponse();
            ASSERT_TRUE(response);
            EXPECT_EQ(response->body, "hello");
        }
        // All 20 are still listed, since each client keeps its connection open after its response.
        EXPECT_EQ(server.server()->numberOfHTTPConnections(), 20u);
        clients.clear();
        EXPECT_TRUE(waitUntil([&] { return server.server()->numberOfHTTPConnections() == 0; }));
    }
}

TEST(HTTPServerTest, EachConnectionKeepsTheConfigurationItWasAcceptedWith) {
    HTTPTestServer server;
    server.writeFile("a.txt", "hello");
    RawHTTPClient before(server.port());
    ASSERT_TRUE(before.send(requestHead("/a.txt")));
    ASSERT_TRUE(before.readResponse());
    // Removing the document root changes only connections accepted later: `after` gets 404, while
    // `before` still serves from the root it was accepted with.
    server.server()->setDocumentRoot(std::nullopt);
    RawHTTPClient after(server.port());
    ASSERT_TRUE(after.send(requestHead("/a.txt")));
    const auto refused = after.readResponse();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
    ASSERT_TRUE(before.send(requestHead("/a.txt")));
    const auto kept = before.readResponse();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, "hello");
}

TEST(HTTPServerTest, WithoutPublicationTheServerStillServes) {
    HTTPTestServer server;
    // With no service type set, nothing is published and the domain is "local.".
    EXPECT_FALSE(server.server()->type());
    EXPECT_EQ(server.server()->domain(), "local.");
    EXPECT_FALSE(server.server()->publishedName());
    // This build has no publication service: a service type makes the
    // publication fail, and the server serves on unpublished.
    server.server()->stop();
    server.server()->setType(std::string("_http._tcp"));
    server.server()->setPort(0);
    ASSERT_TRUE(server.server()->start());
    EXPECT_TRUE(server.server()->isRunning());
    EXPECT_FALSE(server.server()->publishedName());
    RawHTTPClient client(server.server()->listeningPort());
    ASSERT_TRUE(client.send(requestHead("/missing")));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
}

// The port the daemon reports in its log.
std::uint16_t loggedPort(const DaemonProcess& daemon) {
    const std::string marker = "HTTPServer: Started HTTP server on port ";
    std::uint16_t port = 0;
    daemon.waitForLog([&](const std::string& log) {
        const std::size_t at = log.find(marker);
        if (at == std::string::npos) {
            return false;
        }
        // stoul reads the digits after the marker and stops at the first non-digit, so "...port
        // 8080\n" gives 8080. If no line matches, port stays 0 and the test fails.
        port = static_cast<std::uint16_t>(std::stoul(log.substr(at + marker.size())));
        return true;
    });
    return port;
}

TEST(HTTPServerTest, TheDaemonListensAndSurvivesHostileRequests) {
    TempRoot root;
    // With port 0 the daemon picks a free port, which is found only through its log.
    DaemonProcess daemon(root.path(), {{"TARVO_PORT", "0"}});
    const std::uint16_t port = loggedPort(daemon);
    ASSERT_NE(port, 0);
    const std::string hostile[] = {
        "\x01\x02garbage\r\n\r\n",
        "GET / HTTP/1.1\r\n" + std::string(20000, 'h'),
        requestHead("/", "Content-Length: 99999999999999999999999\r\n"),
        requestHead("/", "Range: bytes=0-1,1-2,-3\r\n"),
        requestHead("/../../etc/passwd"),
        "GET / HTTP/1.1\r\n",
    };
    // Each request goes on its own connection, which closes without reading a reply. The test only
    // checks that the daemon keeps serving and then exits cleanly.
    for (const std::string& request : hostile) {
        RawHTTPClient client(port);
        client.send(request);
    }
    RawHTTPClient client(port);
    ASSERT_TRUE(
        client.send(requestHead("/anything") + requestHead("/x", "Content-Length: 0\r\n", "POST")));
    const auto refused = client.readResponse();
    const auto notAllowed = client.readResponse();
    ASSERT_TRUE(refused && notAllowed);
    // Without credentials the daemon's connections refuse every request.
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(notAllowed->status, 405);
    EXPECT_EQ(daemon.terminate(), 0);
}

TEST(HTTPServerTest, TheDaemonReportsAPortInUse) {
    TempRoot root;
    HTTPTestServer taken;
    // The daemon is given a port that an in-process server already holds; it must log the start
    // error and still end with status 0.
    DaemonProcess daemon(root.path(), {{"TARVO_PORT", std::to_string(taken.port())}});
    EXPECT_TRUE(daemon.waitForLog([](const std::string& log) {
        return log.find("Error starting HTTP server: ") != std::string::npos;
    }));
    EXPECT_EQ(daemon.terminate(), 0);
}

} // namespace
} // namespace tarvo::test
