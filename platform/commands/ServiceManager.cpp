/*
 * Chooses the service manager: systemd only when the system root is "/" and systemd runs, and the
 * supervisor otherwise.
 */
#include "platform/commands/ServiceManager.h"

#include <fstream>
#include <string>
#include <system_error>

#include "platform/commands/SupervisorServiceManager.h"
#include "platform/commands/SystemdServiceManager.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::commands {

// Needs both the systemd runtime directory and "systemd" as the name of process 1.
bool ServiceManager::systemdRuns() {
    std::error_code error;
    if (!std::filesystem::is_directory("/run/systemd/system", error)) {
        return false;
    }
    std::ifstream comm("/proc/1/comm");
    std::string name;
    return std::getline(comm, name) && name == "systemd";
}

std::unique_ptr<ServiceManager> ServiceManager::forMachine() {
    if (SystemRoot::root() == "/" && systemdRuns()) {
        return std::make_unique<SystemdServiceManager>();
    }
    return std::make_unique<SupervisorServiceManager>();
}

} // namespace tarvo::commands
