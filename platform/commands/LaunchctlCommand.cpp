/*
 * Handles the launchctl command line by its first word. load and unload read each job file with
 * LaunchdJob::read and pass it to ServiceManager::forMachine. list prints the manager's
 * description of one label through LaunchctlListing. print is handed to LaunchctlPrint.
 */
#include "platform/commands/LaunchctlCommand.h"

#include <vector>

#include "platform/commands/LaunchctlListing.h"
#include "platform/commands/LaunchctlPrint.h"
#include "platform/commands/LaunchdJob.h"
#include "platform/commands/ServiceManager.h"

namespace tarvo::commands {

namespace {

constexpr int kUsage = 64;

int usage(std::ostream& err) {
    err << "usage: launchctl load [-w] PATH ...\n"
           "       launchctl unload [-w] PATH ...\n"
           "       launchctl list LABEL\n"
           "       launchctl print system/LABEL\n";
    return kUsage;
}

// "-w" and "-F" are dropped wherever they appear; every other argument is a path.
std::vector<std::string> paths(std::span<const std::string> args) {
    std::vector<std::string> result;
    for (const auto& arg : args) {
        if (arg != "-w" && arg != "-F") {
            result.push_back(arg);
        }
    }
    return result;
}

int loadOrUnload(bool load, std::span<const std::string> args, std::ostream& err) {
    const auto files = paths(args);
    if (files.empty()) {
        return usage(err);
    }
    auto manager = ServiceManager::forMachine();
    int status = 0;
    // Every file is tried even after a failure. The last failure sets the status: kNotLoaded when
    // the manager reported the job not loaded, 1 otherwise.
    for (const auto& file : files) {
        auto job = LaunchdJob::read(file);
        if (!job) {
            err << file << ": " << job.error().toString() << "\n";
            status = 1;
            continue;
        }
        auto done = load ? manager->load(*job, file) : manager->unload(*job);
        if (!done) {
            // Only the failure reason is shown here, while a read error prints the whole error.
            err << file << ": " << done.error().failureReason << "\n";
            status =
                done.error().code == ServiceManager::kNotLoaded ? ServiceManager::kNotLoaded : 1;
        }
    }
    return status;
}

int list(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // list takes exactly one label.
    if (args.size() != 1) {
        return usage(err);
    }
    auto description = ServiceManager::forMachine()->describe(args[0]);
    // An unknown label answers kNotLoaded, the same status unload gives for a job that is not
    // loaded.
    if (!description) {
        err << "Could not find service \"" << args[0] << "\" in domain for port\n";
        return ServiceManager::kNotLoaded;
    }
    out << LaunchctlListing::format(*description);
    return 0;
}

} // namespace

int launchctlMain(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        return usage(err);
    }
    const std::string& subcommand = args[0];
    const auto rest = args.subspan(1);
    if (subcommand == "load" || subcommand == "unload") {
        return loadOrUnload(subcommand == "load", rest, err);
    }
    if (subcommand == "list") {
        return list(rest, out, err);
    }
    if (subcommand == "print") {
        return LaunchctlPrint::run(rest, out, err);
    }
    // An unknown subcommand gets the usage text.
    return usage(err);
}

} // namespace tarvo::commands
