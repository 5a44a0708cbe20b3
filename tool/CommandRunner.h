#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace tarvo::tool {

// What a command left behind: its exit status (128 + the signal number when
// a signal ended it) and everything it wrote to standard output and error.
struct CommandOutcome {
    int status = 0;
    std::string output;
};

// Every command line the tool runs goes through one runner, so that tests can
// put a recording runner in its place. Commands are argument vectors: no
// shell ever sees an instruction value.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // Runs argv[0] (a name looked up on the runner's search path, or a path)
    // with `input` on its standard input. An error means it could not start.
    virtual Result<CommandOutcome> run(const std::vector<std::string>& argv,
                                       std::string_view input = {}) = 0;
};

} // namespace tarvo::tool
