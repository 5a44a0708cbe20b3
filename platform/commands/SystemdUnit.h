#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/commands/LaunchdJob.h"

namespace tarvo::commands {

// The systemd service unit that stands for a launchd job where systemd is
// the machine's service manager: ExecStart from the program arguments, User
// from the user name, Restart=always for a job kept alive, and an install
// section so that a job started at load is also started at boot.
class SystemdUnit {
public:
    // "<Label>.service".
    static std::string unitName(const LaunchdJob& job);

    static std::string render(const LaunchdJob& job,
                              const std::vector<std::pair<std::string, std::string>>& environment);

    // One word of a unit file's command line or assignment, in double
    // quotes, with the characters systemd would expand or split escaped.
    static std::string quoted(std::string_view word);
};

} // namespace tarvo::commands
