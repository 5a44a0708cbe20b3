#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/commands/LaunchdJob.h"
#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Result.h"

namespace tarvo::commands {

// The machine's service manager as launchctl sees it: jobs loaded from job
// files, unloaded by label, and described by label.
class ServiceManager {
public:
    // Error code of unload() for a job that is not loaded.
    static constexpr int kNotLoaded = 113;

    virtual ~ServiceManager() = default;

    virtual Result<void> load(const LaunchdJob& job, const std::filesystem::path& jobFile) = 0;
    virtual Result<void> unload(const LaunchdJob& job) = 0;

    // The job's description as `launchctl list LABEL` prints it ("Label",
    // "PID" while its process runs, "LastExitStatus", "OnDemand",
    // "ProgramArguments"); nothing when no such job is loaded.
    virtual std::optional<PlistValue::Dictionary> describe(const std::string& label) = 0;

    // systemd where it is the machine's service manager and the system root
    // is "/"; our own supervisor elsewhere, so that a sandboxed root never
    // reaches the machine's real services.
    static std::unique_ptr<ServiceManager> forMachine();
    static bool systemdRuns();
};

} // namespace tarvo::commands
