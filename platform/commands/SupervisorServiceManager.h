#pragma once

#include "platform/commands/ServiceManager.h"

namespace tarvo::commands {

// Jobs run by our own supervisor (JobSupervisor), one per loaded job.
class SupervisorServiceManager : public ServiceManager {
public:
    Result<void> load(const LaunchdJob& job, const std::filesystem::path& jobFile) override;
    Result<void> unload(const LaunchdJob& job) override;
    std::optional<PlistValue::Dictionary> describe(const std::string& label) override;
};

} // namespace tarvo::commands
