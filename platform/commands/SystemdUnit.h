#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/commands/LaunchdJob.h"
#include "platform/foundation/Result.h"

namespace tarvo::commands {

// The systemd service unit that stands for a launchd job where systemd is
// the machine's service manager: ExecStart from the program arguments, User
// from the user name, Restart=always for a job kept alive, and an install
// section so that a job started at load is also started at boot.
class SystemdUnit {
public:
    // "<Label>.service".
    static std::string unitName(const LaunchdJob& job);

    // The unit's text; an error for a program path that systemd refuses
    // (one holding a quote, a backslash or a control character).
    static Result<std::string>
    render(const LaunchdJob& job,
           const std::vector<std::pair<std::string, std::string>>& environment);

    // One word of a unit file's command line or assignment, in double
    // quotes, with the characters systemd would expand or split escaped.
    // The program's own path is not searched for variables, so `program`
    // leaves "$" alone there.
    static std::string quoted(std::string_view word, bool program = false);
};

} // namespace tarvo::commands
