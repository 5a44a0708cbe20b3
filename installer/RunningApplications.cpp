/*
 * Finds processes of the current user that run from inside an application bundle with a given
 * identifier by walking /proc, and sends SIGTERM to listed pids. Within one call, each bundle
 * folder's Info.plist is read at most once. The verdict is cached by folder because several
 * processes can run from the same bundle.
 */
#include "installer/RunningApplications.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/ApplicationBundle.h"

namespace tarvo::installer {

namespace {

// Only names made entirely of digits that give a positive number count as pids. For example, "123"
// gives 123, while "self", "12a" and "0" give nothing.
std::optional<pid_t> pidFromName(const std::string& name) {
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// The bundle folder `X.app` of an executable in `X.app/Contents/MacOS`.
std::optional<std::filesystem::path> applicationOf(const std::filesystem::path& executable) {
    auto macos = executable.parent_path();
    auto contents = macos.parent_path();
    auto app = contents.parent_path();
    // For example, /Apps/X.app/Contents/MacOS/X gives /Apps/X.app; a bundle folder without the
    // .app extension is skipped.
    if (macos.filename() != "MacOS" || contents.filename() != "Contents" ||
        app.extension() != ".app") {
        return std::nullopt;
    }
    return app;
}

} // namespace

std::vector<pid_t> RunningApplications::withBundleIdentifier(const std::string& bundleId) {
    std::vector<pid_t> found;
    // An empty identifier returns no pids without scanning /proc.
    if (bundleId.empty()) {
        return found;
    }
    std::map<std::filesystem::path, bool> matches; // bundle folder -> has the identifier
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto pid = pidFromName(entry.path().filename().string());
        // The calling process is left out, so it is never listed even when it runs from a matching
        // bundle.
        if (!pid || *pid == getpid()) {
            continue;
        }
        struct stat info {};
        // A /proc/<pid> folder belongs to the process's user, so comparing its owner with getuid
        // keeps only the current user's processes.
        if (stat(entry.path().c_str(), &info) != 0 || info.st_uid != getuid()) {
            continue;
        }
        std::error_code linkError;
        auto executable = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        if (linkError) {
            continue; // gone, a zombie, or not ours to read
        }
        auto app = applicationOf(executable);
        if (!app) {
            continue;
        }
        auto known = matches.find(*app);
        if (known == matches.end()) {
            auto bundle = ApplicationBundle::open(*app);
            // Bundles that cannot be opened are cached as non-matching too, so they are not read
            // again for later processes.
            known = matches.emplace(*app, bundle && bundle->identifier() == bundleId).first;
        }
        if (known->second) {
            found.push_back(*pid);
        }
    }
    return found;
}

void RunningApplications::terminate(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        // kill's result is not checked, so a process that has already exited causes no error here.
        kill(pid, SIGTERM);
    }
}

} // namespace tarvo::installer
