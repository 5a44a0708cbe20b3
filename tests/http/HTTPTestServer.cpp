#include "tests/http/HTTPTestServer.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "http/OpenFileCache.h"
#include "tests/http/RawHTTPClient.h"

namespace tarvo::test {

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string patternBytes(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t word = static_cast<std::uint32_t>(i / 4) * 2654435761u;
        bytes[i] = static_cast<char>((word >> (8 * (i % 4))) & 0xff);
    }
    return bytes;
}

namespace {

// The reactor and the worker pool open their descriptors on first use and
// keep them; one server started and stopped first keeps them out of the count.
std::size_t descriptorsAtRest() {
    static const bool warmedUp = [] {
        auto server = HTTPServer::create();
        (void)server->start();
        server->stop();
        return true;
    }();
    (void)warmedUp;
    return openDescriptorCount();
}

} // namespace

HTTPTestServer::HTTPTestServer(HTTPConnectionClass connectionClass)
    : baselineDescriptors_(descriptorsAtRest()), server_(HTTPServer::create()) {
    if (connectionClass) {
        server_->setConnectionClass(std::move(connectionClass));
    }
    server_->setDocumentRoot(root_.path().string());
    Error error;
    EXPECT_TRUE(server_->start(&error)) << error.toString();
    port_ = server_->listeningPort();
}

HTTPTestServer::~HTTPTestServer() {
    server_->stop();
    EXPECT_TRUE(waitUntil([&] { return server_->numberOfHTTPConnections() == 0; }));
    server_.reset();
    // The files served stay open in the process's file cache.
    OpenFileCache::shared().clear();
    // Sockets close on their own queues; give them a moment.
    EXPECT_TRUE(waitUntil([&] { return openDescriptorCount() <= baselineDescriptors_; }))
        << openDescriptorCount() << " descriptors open, " << baselineDescriptors_ << " before";
}

std::filesystem::path HTTPTestServer::writeFile(std::string_view relativePath,
                                                std::string_view contents) const {
    const auto path = root_.path() / relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return path;
}

} // namespace tarvo::test
