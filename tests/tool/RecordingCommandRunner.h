#pragma once

#include <deque>
#include <string>
#include <vector>

#include "tool/CommandRunner.h"

namespace tarvo::tool {

// A runner for handler tests: records every command line and answers with
// the outcomes queued in `answers` (status 0 and no output once they run out).
class RecordingCommandRunner : public CommandRunner {
public:
    Result<CommandOutcome> run(const std::vector<std::string>& argv,
                               std::string_view input = {}) override {
        lines.push_back(argv);
        inputs.emplace_back(input);
        if (answers.empty()) {
            return CommandOutcome{};
        }
        CommandOutcome next = answers.front();
        answers.pop_front();
        return next;
    }

    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> inputs;
    std::deque<CommandOutcome> answers;
};

} // namespace tarvo::tool
