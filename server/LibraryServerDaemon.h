#pragma once

#include <cstdint>

namespace tarvo {

// The daemon's life: start-up, the main loop that reloads the share
// configuration on SIGHUP, and the end.
class LibraryServerDaemon {
public:
    static constexpr std::uint16_t kDefaultPort = 3445;

    // Runs until the server stops or a termination signal arrives; returns
    // the process's exit status.
    int run();

    // The listening port: 3445, or TARVO_PORT for tests and sandboxes.
    static std::uint16_t listeningPort();
};

} // namespace tarvo
