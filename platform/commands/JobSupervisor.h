#pragma once

#include <chrono>
#include <filesystem>

#include "platform/commands/JobAccount.h"
#include "platform/commands/JobRecord.h"
#include "platform/commands/LaunchdJob.h"
#include "platform/foundation/Result.h"

namespace tarvo::commands {

// Our own service manager for machines where systemd does not run (containers,
// the tests): one supervisor process per loaded job. It runs the job's program
// as the job's account, starts it again with a back-off when the job is kept
// alive, and keeps the job's record (JobRecord) up to date. It ends, stopping
// the job's process first, on SIGTERM.
class JobSupervisor {
public:
    // How long a stopped job may take to end before it is killed.
    static constexpr std::chrono::seconds kStopGrace{10};

    // Starts a supervisor for `job` as a process of its own, in a session of
    // its own and with no descriptor of the caller; returns once it has
    // written the job's record (with the first process when the job runs at
    // load).
    static Result<void> launch(const LaunchdJob& job, const std::filesystem::path& jobFile);

    // Stops the job of `record` and waits until its supervisor and process
    // have ended; removes the record.
    static Result<void> stop(const JobRecord& record);

    // Waits until `process` has ended or `limit` passed; true when it ended.
    static bool waitForEnd(const ProcessIdentity& process, std::chrono::milliseconds limit);

    // Delay before the next start after a process that ran for `ran` and
    // after `quickExits` earlier exits that came soon after their start.
    static std::chrono::seconds backOff(std::chrono::steady_clock::duration ran, int& quickExits);

private:
    JobSupervisor(LaunchdJob job, std::filesystem::path jobFile, JobAccount account);
    [[noreturn]] void runAndExit(int readyFd);

    LaunchdJob job_;
    std::filesystem::path jobFile_;
    JobAccount account_;
};

} // namespace tarvo::commands
