#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/PlistValue.h"

namespace tarvo::tool {

class CommandRunner;

// The launchd job table of the system domain: a job's dictionary looked up
// by label through `launchctl list LABEL`. The dictionary holds "PID" while
// the job's process runs.
class LaunchdJobLookup {
public:
    explicit LaunchdJobLookup(CommandRunner& runner) : runner_(runner) {}

    // The job's dictionary, or nothing when no job has that label.
    std::optional<PlistValue::Dictionary> jobDictionary(std::string_view label);

    // The process id in a job's dictionary ("PID"), if its process runs.
    static std::optional<long> processId(const PlistValue::Dictionary& job);

private:
    CommandRunner& runner_;
};

} // namespace tarvo::tool
