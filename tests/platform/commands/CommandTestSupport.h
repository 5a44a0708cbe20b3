/*
 * Runs a platform command in-process through runPlatformCommand and captures its exit status and
 * everything it wrote to standard output and standard error as strings.
 */
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/commands/PlatformCommand.h"

namespace tarvo::commands {

// What one run of a stand-in answered.
struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline CommandRun runCommand(std::string_view name, const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CommandRun run;
    run.status = runPlatformCommand(name, args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

} // namespace tarvo::commands
