/*
 * Installs, signals, upgrades and removes the library server as a launchd job. startLibraryServer
 * creates the server folder. If an installed executable exists and its running job takes a hangup,
 * it stops there. Otherwise it copies the executable from the bundle, optionally creates a log
 * folder and a credentials file given to the saved login, writes the job file and loads it.
 * stopLibraryServer unloads the job and deletes its files, and upgradeLibraryServer is a stop
 * followed by a start without account files. Command results from the runner are ignored
 * throughout.
 */
#include "tool/LibraryServerInstallation.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

#include "platform/commands/JobAccount.h"
#include "platform/foundation/PropertyList.h"
#include "support/ProgramBundle.h"
#include "support/TRLogger.h"
#include "tool/CommandRunner.h"
#include "tool/LaunchdJobLookup.h"
#include "tool/LibraryServerLocations.h"
#include "tool/ServerLogin.h"

namespace tarvo::tool {

namespace {

using support::TRLogger;
using Locations = LibraryServerLocations;

void logError(const std::string& message) {
    TRLogger::sharedLogger().log(nullptr, TRLogger::kError, message);
}

void logAlways(const std::string& message) {
    TRLogger::sharedLogger().log(nullptr, TRLogger::kAlways, message);
}

// Formats a filesystem error code the same way as a posix error for that path.
std::string describe(const std::error_code& error, const std::filesystem::path& path) {
    return Error::posix(error.value(), path.string()).toString();
}

// Removes one file; a missing file counts as a failure, as for any remover
// that is asked to remove something.
std::optional<std::string> removeFile(const std::filesystem::path& path) {
    if (unlink(path.c_str()) != 0) {
        return Error::posix(errno, path.string()).toString();
    }
    return std::nullopt;
}

} // namespace

LibraryServerInstallation::LibraryServerInstallation(CommandRunner& runner, ServerLogin& login)
    : runner_(runner), login_(login) {
}

void LibraryServerInstallation::becomeRoot() {
    // setuid(0) succeeds only in a privileged process; a failure is logged and not returned, so
    // the caller's next step runs anyway.
    if (const int result = setuid(0); result != 0) {
        logError("server setuid failed: " + std::to_string(result));
    }
}

// The system's chown knows the machine's accounts only; an account of a
// sandboxed root is named by its uid there.
void LibraryServerInstallation::giveTo(const std::string& name, const std::filesystem::path& path) {
    std::string owner = name;
    // A name that JobAccount knows is passed to chown as its uid; any other name goes through as
    // written.
    if (auto account = commands::JobAccount::lookUp(name)) {
        owner = std::to_string(account->uid);
    }
    (void)runner_.run({"chown", owner, path.string()});
}

bool LibraryServerInstallation::signalLibraryServer() {
    // A missing job and a job without a running process both answer false, which makes
    // startLibraryServer go on to copy the executable.
    auto job = LaunchdJobLookup(runner_).jobDictionary(Locations::kJobLabel);
    if (!job) {
        logError("signal library server dictionary not found");
        return false;
    }
    auto pid = LaunchdJobLookup::processId(*job);
    if (!pid) {
        logError("signal library server pid not found");
        return false;
    }
    // Root is taken before the kill so the signal can reach the server whatever account it runs
    // as; true is answered once kill is launched, whatever its status.
    becomeRoot();
    (void)runner_.run({"kill", "-HUP", std::to_string(*pid)});
    return true;
}

std::optional<std::filesystem::path> LibraryServerInstallation::sourceExecutable(
    const std::optional<std::filesystem::path>& bundlePath) {
    // Without a bundle path, the tool's own bundle supplies the executable.
    if (!bundlePath) {
        return support::ProgramBundle::main().pathForAuxiliaryExecutable(
            Locations::kServerExecutableName);
    }
    std::error_code error;
    std::filesystem::path programs = *bundlePath;
    // Example: for /a/App.app, which contains Contents/MacOS, the search is in
    // /a/App.app/Contents/MacOS. For a file /a/tool, the search is in /a. A folder without
    // Contents/MacOS is searched as it is.
    if (!std::filesystem::is_directory(programs, error)) {
        programs = programs.parent_path();
    } else if (std::filesystem::is_directory(programs / "Contents" / "MacOS", error)) {
        programs = programs / "Contents" / "MacOS";
    }
    // A bundle's auxiliary executables sit beside its main executable.
    return support::ProgramBundle(programs / "-")
        .pathForAuxiliaryExecutable(Locations::kServerExecutableName);
}

bool LibraryServerInstallation::writeJobFile(const std::optional<std::string>& userName) {
    std::error_code ignored;
    // The old job file is removed and its folder made, with both errors ignored; any failure then
    // shows up in the write.
    std::filesystem::remove(Locations::jobFile(), ignored);
    std::filesystem::create_directories(Locations::jobFile().parent_path(), ignored);
    // KeepAlive and RunAtLoad make launchd start the server when the job loads and restart it
    // whenever it exits.
    PlistValue::Dictionary job{
        {"Label", PlistValue::string(std::string(Locations::kJobLabel))},
        {"ProgramArguments",
         PlistValue::array({PlistValue::string(Locations::serverExecutable().string())})},
        {"KeepAlive", PlistValue::boolean(true)},
        {"RunAtLoad", PlistValue::boolean(true)}};
    // Without a saved login, the job gets no UserName key.
    if (userName) {
        job.emplace("UserName", PlistValue::string(*userName));
    }
    return PropertyList::writeFile(Locations::jobFile(), PlistValue::dictionary(std::move(job)))
        .ok();
}

bool LibraryServerInstallation::startLibraryServer(
    bool createAccountFiles, const std::optional<std::filesystem::path>& bundlePath) {
    std::error_code error;
    std::filesystem::create_directories(Locations::serverFolder(), error);
    if (error) {
        logError("error creating application support directory: " +
                 describe(error, Locations::serverFolder()));
        return false;
    }
    const auto source = sourceExecutable(bundlePath);
    if (!source) {
        logError("error tool source path is nil");
        return false;
    }
    const auto executable = Locations::serverExecutable();
    // When an executable is installed and its running job can be signalled, the server only gets a
    // hangup, and nothing is copied or rewritten.
    if (std::filesystem::exists(executable, error) && signalLibraryServer()) {
        return true;
    }
    // copy_options::none makes the copy fail when the executable already exists.
    std::filesystem::copy_file(*source, executable, std::filesystem::copy_options::none, error);
    if (error) {
        logError("error copying library server executable: " + describe(error, executable));
        return false;
    }
    // Group 0 is the administrators' group of the original platform.
    (void)runner_.run({"chown", "root:0", executable.string()});
    (void)runner_.run({"chmod", "755", executable.string()});

    // Read in both branches, so the job's UserName follows the login saved at the time of each
    // start.
    std::optional<std::string> loginName;
    if (createAccountFiles) {
        std::filesystem::create_directories(Locations::logFolder(), error);
        if (error) {
            logError("error creating application log directory: " +
                     describe(error, Locations::logFolder()));
            return false;
        }
        // The log folder goes to the saved login so the server can write its logs there when it
        // runs as that account.
        loginName = login_.savedLoginName();
        if (loginName) {
            giveTo(*loginName, Locations::logFolder());
        }
        const auto credentials = Locations::credentialsFile();
        // An existing credentials file is kept, so a reinstall keeps the saved password; only a
        // newly written file is given to the login.
        if (!std::filesystem::exists(credentials, error)) {
            login_.saveRandomPasswordInfoToPath(credentials, loginName.value_or(""));
            if (loginName) {
                giveTo(*loginName, credentials);
            }
        }
    } else {
        loginName = login_.savedLoginName();
    }

    if (!writeJobFile(loginName)) {
        logError("server plist file write failed");
        // A failed job file write also removes the copied executable, so that the next start can
        // copy it again.
        std::filesystem::remove(executable, error);
        return false;
    }
    // Root is taken before the load, whose result is ignored; once the job file is written, the
    // install answers true.
    becomeRoot();
    (void)runner_.run({"launchctl", "load", Locations::jobFile().string()});
    logAlways("installed library server");
    return true;
}

void LibraryServerInstallation::stopLibraryServer(bool removeCredentials) {
    // The unload result is ignored, and the files are removed either way.
    becomeRoot();
    (void)runner_.run({"launchctl", "unload", Locations::jobFile().string()});
    // Each removal is independent: a failure, including a file already missing, is only logged.
    if (auto failure = removeFile(Locations::jobFile())) {
        logError("server plist file remove failed: " + *failure);
    }
    if (auto failure = removeFile(Locations::serverExecutable())) {
        logError("server executable remove failed: " + *failure);
    }
    // Upgrade passes false, so the credentials file and its saved password survive.
    if (removeCredentials) {
        if (auto failure = removeFile(Locations::credentialsFile())) {
            logError("server info remove failed: " + *failure);
        }
    }
    logAlways("removed library server");
}

bool LibraryServerInstallation::upgradeLibraryServer(
    const std::optional<std::filesystem::path>& bundlePath) {
    // Stop, then start with createAccountFiles false: the log folder and credentials stay
    // untouched, but the job file is rewritten with the currently saved login.
    stopLibraryServer(false);
    return startLibraryServer(false, bundlePath);
}

bool LibraryServerInstallation::uninstallLaunchdTask() {
    std::error_code error;
    const auto folder = Locations::serverFolder();
    // A missing folder becomes a no-such-file error, so it is logged like a failed removal.
    if (!std::filesystem::exists(folder, error)) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        std::filesystem::remove_all(folder, error);
    }
    if (error) {
        logError("Error removing Application Support/Tarvo, " + describe(error, folder));
    } else {
        logAlways("Removed /Library/Application Support/Tarvo");
    }
    // The legacy job file is removed independently of the folder, and the method answers true
    // whatever happened.
    if (auto failure = removeFile(Locations::legacyJobFile())) {
        logError("Error removing com.tarvo.vavodev.plist, " + *failure);
    } else {
        logAlways("Removed com.tarvo.vavodev.plist");
    }
    return true;
}

} // namespace tarvo::tool
