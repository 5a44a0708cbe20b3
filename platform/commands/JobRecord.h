#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/commands/LaunchdJob.h"
#include "platform/commands/ProcessIdentity.h"
#include "platform/foundation/Result.h"

namespace tarvo::commands {

// What the supervisor records about a loaded job, one file per label under
// the system root: the job, the supervisor itself and the job's process
// while one runs. Written whole (temporary file renamed into place), so a
// reader never sees half a record.
struct JobRecord {
    LaunchdJob job;
    std::filesystem::path jobFile;
    ProcessIdentity supervisor;
    std::optional<ProcessIdentity> process;
    int lastExitStatus = 0;

    // The folder of the records.
    static std::filesystem::path folder();
    static std::filesystem::path pathFor(const std::string& label);

    // The record of `label`, or nothing when there is none or it cannot be read.
    static std::optional<JobRecord> read(const std::string& label);
    Result<void> write() const;
    static void remove(const std::string& label);

    // The record of `label` when its supervisor still runs.
    static std::optional<JobRecord> live(const std::string& label);

    // The job's process, when one runs right now.
    std::optional<ProcessIdentity> runningProcess() const;
};

} // namespace tarvo::commands
