#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace tarvo::commands {

// Runs another program with an argument vector (looked up on PATH) and
// collects its standard output; standard error stays the caller's.
struct ChildProgram {
    int status = 0; // the exit status, or 128 + the signal number
    std::string output;

    static Result<ChildProgram> run(const std::vector<std::string>& argv);
};

} // namespace tarvo::commands
