#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo::tool {

class CommandRunner;
class ServerLogin;

// Installs, signals, upgrades and removes the library server daemon and its
// launchd job. Every command line goes through the runner as an argument
// vector; the job file is written whole (a temporary file renamed into
// place).
class LibraryServerInstallation {
public:
    LibraryServerInstallation(CommandRunner& runner, ServerLogin& login);

    // YES when the running job's process was found and sent SIGHUP.
    bool signalLibraryServer();

    // Copies the daemon from the bundle at `bundlePath` (the tool's own when
    // none), makes the log folder and credentials file when
    // `createAccountFiles`, writes the job file and loads it. A daemon that
    // is installed and running is only signalled.
    bool startLibraryServer(bool createAccountFiles,
                            const std::optional<std::filesystem::path>& bundlePath);

    // Unloads the job and removes the job file and the executable, and the
    // credentials file when `removeCredentials`. Every step runs.
    void stopLibraryServer(bool removeCredentials);

    // Stops the daemon keeping its credentials and starts the one in the
    // bundle at `bundlePath`.
    bool upgradeLibraryServer(const std::optional<std::filesystem::path>& bundlePath);

    // Removes the whole server folder and the legacy job file; always YES.
    bool uninstallLaunchdTask();

    // The daemon's executable in the bundle at `bundlePath` (an application
    // bundle "X.app", a folder of programs, or a program beside it), or in
    // the tool's own bundle when there is none.
    static std::optional<std::filesystem::path>
    sourceExecutable(const std::optional<std::filesystem::path>& bundlePath);

private:
    void becomeRoot();
    void giveTo(const std::string& name, const std::filesystem::path& path);
    bool writeJobFile(const std::optional<std::string>& userName);

    CommandRunner& runner_;
    ServerLogin& login_;
};

} // namespace tarvo::tool
