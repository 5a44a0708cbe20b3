#pragma once

#include <filesystem>

#include "platform/commands/ServiceManager.h"

namespace tarvo::commands {

// Jobs as systemd units: a loaded job is a unit generated from its job file
// (SystemdUnit), enabled and started when the job runs at load; unloading
// stops, disables and removes it; its process id is systemd's main PID.
class SystemdServiceManager : public ServiceManager {
public:
    // Where the units go (under the system root, as every fixed path).
    static std::filesystem::path unitFolder();

    Result<void> load(const LaunchdJob& job, const std::filesystem::path& jobFile) override;
    Result<void> unload(const LaunchdJob& job) override;
    std::optional<PlistValue::Dictionary> describe(const std::string& label) override;
};

} // namespace tarvo::commands
