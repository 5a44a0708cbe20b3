#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tool/ProcessCommandRunner.h"

namespace tarvo::tool {

// Runs commands for real, with the build's programs folder (where the
// platform's command stand-ins are) first on the search path, and records
// every command line.
class ForwardingRecorder : public CommandRunner {
public:
    Result<CommandOutcome> run(const std::vector<std::string>& argv,
                               std::string_view input = {}) override {
        lines.push_back(argv);
        return runner_.run(argv, input);
    }

    // The recorded lines whose program is `name`.
    std::vector<std::vector<std::string>> linesOf(const std::string& name) const {
        std::vector<std::vector<std::string>> found;
        for (const auto& line : lines) {
            if (!line.empty() && line.front() == name) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::vector<std::vector<std::string>> lines;

private:
    ProcessCommandRunner runner_{{std::filesystem::path(TARVO_BINARY_DIR) / "bin"}};
};

} // namespace tarvo::tool
