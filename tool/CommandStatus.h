#pragma once

#include <string>
#include <vector>

#include "tool/CommandRunner.h"

namespace tarvo::tool {

// The exit status of one command line; -1 when it could not be started.
inline int runStatus(CommandRunner& runner, const std::vector<std::string>& argv) {
    auto outcome = runner.run(argv);
    return outcome ? outcome->status : -1;
}

} // namespace tarvo::tool
