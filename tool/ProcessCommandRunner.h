#pragma once

#include <filesystem>
#include <optional>

#include "tool/CommandRunner.h"

namespace tarvo::tool {

// Runs commands as child processes (fork and exec of an argument vector).
// A command started by the tool while it runs with effective uid 0 runs
// wholly as root. Names are looked up in the folders of the search path.
class ProcessCommandRunner : public CommandRunner {
public:
    explicit ProcessCommandRunner(std::vector<std::filesystem::path> searchPath);

    // The tool's runner: the folder of the tool first (where the platform's
    // command stand-ins are installed), then $PATH, else the system folders.
    static ProcessCommandRunner forTool();

    Result<CommandOutcome> run(const std::vector<std::string>& argv,
                               std::string_view input = {}) override;

    std::optional<std::filesystem::path> resolve(const std::string& name) const;

private:
    std::vector<std::filesystem::path> searchPath_;
};

} // namespace tarvo::tool
