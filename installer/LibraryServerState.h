#pragma once

#include <string>

namespace tarvo::installer {

// Whether the library server is installed and running: its shares list, its
// launchd job file and its executable exist under the system root, and
// launchd reports a running job (one with a "PID") for its label.
class LibraryServerState {
public:
    static constexpr const char* kLabel = "com.tarvo.TarvoLibraryServer";

    static bool libraryServerInstalled();

    // True when `description` (what `launchctl list <label>` prints) names a PID.
    static bool describesRunningJob(const std::string& description);
};

} // namespace tarvo::installer
