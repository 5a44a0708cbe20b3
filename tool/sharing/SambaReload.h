#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace tarvo::tool {

class CommandRunner;

// Makes the SMB server reread its configuration and its shares.
class SambaReload {
public:
    using Sleeper = std::function<void(std::chrono::duration<double>)>;

    // Runs "smbcontrol smbd reload-config" (given the root's smb.conf with
    // -s when the system root is not "/"), then sends SIGHUP to the smbd
    // processes in every case; both statuses are only logged. Then waits for
    // the user default "delayAfterReloadingSamba" seconds when it is above 0.
    static void notify(CommandRunner& runner, const Sleeper& sleep = defaultSleeper());

    // The machine's smb.conf: "/etc/samba/smb.conf" under the system root.
    static std::filesystem::path smbConfPath();

    // The wait after reloading, in seconds (0 when unset or not above 0).
    static double delayAfterReloading();

    static Sleeper defaultSleeper();
};

} // namespace tarvo::tool
