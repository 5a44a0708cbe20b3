#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo::installer {

// The user's running applications, found through /proc: a process runs an
// application when its executable lies in `X.app/Contents/MacOS` and the
// bundle `X.app` has the identifier asked for.
class RunningApplications {
public:
    // The processes of the current user running the application `bundleId`.
    static std::vector<pid_t> withBundleIdentifier(const std::string& bundleId);

    // Asks each process to quit (SIGTERM).
    static void terminate(const std::vector<pid_t>& pids);
};

} // namespace tarvo::installer
