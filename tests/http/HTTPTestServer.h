#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/HTTPServer.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo::test {

inline constexpr std::chrono::seconds kWaitLimit{20};

// Polls `condition` every few milliseconds until it holds or kWaitLimit passes.
bool waitUntil(const std::function<bool()>& condition);

// `length` bytes of a pattern in which every 4-byte word differs from its
// neighbours, so that a misplaced range shows.
std::string patternBytes(std::size_t length);

// A server on a loopback port serving a fresh temporary folder as its
// document root. The destructor stops it and checks that every connection
// ended and no descriptor stayed open.
class HTTPTestServer {
public:
    explicit HTTPTestServer(HTTPConnectionClass connectionClass = {});
    ~HTTPTestServer();

    const std::shared_ptr<HTTPServer>& server() const { return server_; }
    std::uint16_t port() const { return port_; }
    const std::filesystem::path& root() const { return root_.path(); }

    // Writes a file under the document root, creating folders.
    std::filesystem::path writeFile(std::string_view relativePath, std::string_view contents) const;

private:
    std::size_t baselineDescriptors_;
    TempRoot root_;
    std::shared_ptr<HTTPServer> server_;
    std::uint16_t port_ = 0;
};

} // namespace tarvo::test
