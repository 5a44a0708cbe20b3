/*
 * Provides a service manager built on per-label job records and the job supervisor. load and
 * unload use JobRecord to find what is loaded and JobSupervisor to start or stop it. describe
 * builds the `launchctl list` dictionary from a live record.
 */
#include "platform/commands/SupervisorServiceManager.h"

#include <cerrno>

#include "platform/commands/JobRecord.h"
#include "platform/commands/JobSupervisor.h"

namespace tarvo::commands {

Result<void> SupervisorServiceManager::load(const LaunchdJob& job,
                                            const std::filesystem::path& jobFile) {
    // A live record means the job is already loaded, so a second load answers EEXIST.
    if (JobRecord::live(job.label)) {
        return Error::posix(EEXIST, "service already loaded");
    }
    // What a supervisor that was killed left behind goes first.
    if (auto stale = JobRecord::read(job.label)) {
        if (auto stopped = JobSupervisor::stop(*stale); !stopped) {
            return stopped.error();
        }
    }
    return JobSupervisor::launch(job, jobFile);
}

Result<void> SupervisorServiceManager::unload(const LaunchdJob& job) {
    auto record = JobRecord::read(job.label);
    if (!record) {
        Error error = Error::posix(ESRCH, "Could not find specified service");
        // The code is set to kNotLoaded so that launchctl can answer that status.
        error.code = kNotLoaded;
        return error;
    }
    return JobSupervisor::stop(*record);
}

std::optional<PlistValue::Dictionary> SupervisorServiceManager::describe(const std::string& label) {
    auto record = JobRecord::live(label);
    if (!record) {
        return std::nullopt;
    }
    PlistValue::Array arguments;
    for (const auto& argument : record->job.programArguments) {
        arguments.push_back(PlistValue::string(argument));
    }
    PlistValue::Dictionary description{
        {"Label", PlistValue::string(label)},
        {"LastExitStatus", PlistValue::integer(record->lastExitStatus)},
        {"OnDemand", PlistValue::boolean(!record->job.keepAlive)},
        {"ProgramArguments", PlistValue::array(std::move(arguments))}};
    // PID is added only while the record reports a running process, and UserName only when the job
    // names a user.
    if (auto process = record->runningProcess()) {
        description.emplace("PID", PlistValue::integer(process->pid));
    }
    if (record->job.userName) {
        description.emplace("UserName", PlistValue::string(*record->job.userName));
    }
    return description;
}

} // namespace tarvo::commands
