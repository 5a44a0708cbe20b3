/*
 * Builds a minimal application bundle whose executable is a copy of the running program, and lets
 * that copy tell it was started from inside a bundle and act as a long-lived application. make
 * creates the folder tree, then writes Info.plist, then copies the program, stopping at the first
 * failure. runningAsApplication looks only at the program's own location. runApplication blocks
 * the quit signals, optionally appends one log line, and then waits for one of those signals.
 */
#include "installer/ControllerBundle.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/foundation/PropertyList.h"
#include "support/ProgramBundle.h"

namespace tarvo::installer {

namespace {

// Every failure from this file has the domain "ControllerBundle" and code 1; only the description
// differs.
Error bundleError(const std::string& description) {
    return Error{"ControllerBundle", 1, description, {}};
}

} // namespace

Result<void> ControllerBundle::make(const std::filesystem::path& path,
                                    const std::string& identifier, const std::string& name) {
    // The name becomes the executable's file name inside Contents/MacOS, so a slash would point
    // the copy into another folder.
    if (name.empty() || name.find('/') != std::string::npos || identifier.empty()) {
        return bundleError("a bundle needs an identifier and a plain name");
    }
    std::error_code error;
    auto macos = path / "Contents" / "MacOS";
    // create_directories also creates `path` and Contents, so Info.plist below has its folder. It
    // reports no error when the folders already exist.
    std::filesystem::create_directories(macos, error);
    if (error) {
        return bundleError("cannot create " + macos.string() + ": " + error.message());
    }
    PlistValue::Dictionary info;
    info.emplace("CFBundleIdentifier", PlistValue::string(identifier));
    info.emplace("CFBundleName", PlistValue::string(name));
    // CFBundleExecutable equals the name, which is the file the program is copied to below. A
    // reader of the bundle therefore finds the executable at Contents/MacOS/<name>.
    info.emplace("CFBundleExecutable", PlistValue::string(name));
    info.emplace("CFBundlePackageType", PlistValue::string("APPL"));
    auto written =
        PropertyList::writeFile(path / "Contents" / "Info.plist",
                                PlistValue::dictionary(std::move(info)), PropertyList::Format::Xml);
    if (!written) {
        return written;
    }
    // overwrite_existing lets make run again over an existing bundle and replace the earlier copy.
    std::filesystem::copy_file(support::ProgramBundle::main().executablePath(), macos / name,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        return bundleError("cannot copy the program into " + macos.string() + ": " +
                           error.message());
    }
    return {};
}

bool ControllerBundle::runningAsApplication() {
    const auto& executable = support::ProgramBundle::main().executablePath();
    // Only the two folder names are compared, with no check of an `.app` extension or an
    // Info.plist. For example, /tmp/A/Contents/MacOS/B passes.
    return executable.parent_path().filename() == "MacOS" &&
           executable.parent_path().parent_path().filename() == "Contents";
}

int ControllerBundle::runApplication(int argc, char** argv) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocking SIGTERM and SIGINT first keeps their default action (ending the process) from
    // running. A signal sent while the log line is written then stays pending for sigwait below.
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    if (const char* logPath = std::getenv("TARVO_CONTROLLER_LAUNCH_LOG");
        logPath != nullptr && *logPath != '\0') {
        std::string line = "pid=" + std::to_string(getpid()) +
                           " exe=" + support::ProgramBundle::main().executablePath().string() +
                           " args=";
        for (int i = 1; i < argc; ++i) {
            line += (i > 1 ? " " : "") + std::string(argv[i]);
        }
        line += "\n";
        // O_APPEND lets several launches add lines to one log without overwriting each other.
        // O_CLOEXEC keeps the descriptor out of child processes. When the open fails, the log is
        // skipped without notice.
        int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!write(fd, line.data(), line.size());
            close(fd);
        }
    }
    // "--ignore-quit" plays an application that does not quit when asked.
    if (argc > 1 && std::string_view(argv[1]) == "--ignore-quit") {
        // SIGTERM stays blocked but leaves the wait set, so a SIGTERM remains pending and never
        // ends the process; only SIGINT wakes sigwait.
        sigdelset(&signals, SIGTERM);
    }
    int received = 0;
    sigwait(&signals, &received);
    // The exit status is 0 whichever signal arrived.
    return 0;
}

} // namespace tarvo::installer
