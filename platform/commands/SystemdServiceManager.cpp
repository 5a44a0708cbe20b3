/*
 * Maps launchd-style jobs onto systemd. load renders the job into a unit file in the unit folder,
 * writes it atomically, reloads systemd and, for a job run at load, enables and starts it. unload
 * disables, stops and deletes the unit, then reloads again. describe asks `systemctl show` for a
 * few properties and turns them into a launchd-style dictionary. In all three, a job counts as
 * loaded when its unit file exists.
 */
#include "platform/commands/SystemdServiceManager.h"

#include <cerrno>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/commands/ChildProgram.h"
#include "platform/commands/SystemdUnit.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::commands {

namespace {

// The program name is put in front, so arguments[1] is the subcommand named in the error, as in
// "systemctl daemon-reload failed with status 1". Every caller here passes at least one argument.
// When the program cannot start, ChildProgram's own error is returned.
Result<void> systemctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "systemctl");
    auto run = ChildProgram::run(arguments);
    if (!run) {
        return run.error();
    }
    if (run->status != 0) {
        return Error::posix(EIO, arguments[0] + " " + arguments[1] + " failed with status " +
                                     std::to_string(run->status));
    }
    return {};
}

// "Name=value" lines of `systemctl show`.
std::map<std::string, std::string> properties(const std::string& output) {
    // Each line is split at its first '=', so a value may itself hold '='. Lines without '=' are
    // skipped, and a repeated name keeps its last value.
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (const auto equals = line.find('='); equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

} // namespace

std::filesystem::path SystemdServiceManager::unitFolder() {
    return SystemRoot::resolve("/etc/systemd/system");
}

// The job file is not read: the unit comes from the parsed job and the environment passed on to
// jobs. A unit file that already exists means the job is already loaded.
Result<void> SystemdServiceManager::load(const LaunchdJob& job, const std::filesystem::path&) {
    const auto unitPath = unitFolder() / SystemdUnit::unitName(job);
    if (std::filesystem::exists(unitPath)) {
        return Error::posix(EEXIST, "service already loaded");
    }
    auto unit = SystemdUnit::render(job, LaunchdJob::passedEnvironment());
    if (!unit) {
        return unit.error();
    }
    if (auto written = Files::writeAtomically(
            unitPath, std::span(reinterpret_cast<const std::uint8_t*>(unit->data()), unit->size()),
            0644);
        !written) {
        return written.error();
    }
    // systemd has to reread its unit files before the new unit can be enabled.
    if (auto reloaded = systemctl({"daemon-reload"}); !reloaded) {
        return reloaded;
    }
    if (job.runAtLoad) {
        return systemctl({"enable", "--now", SystemdUnit::unitName(job)});
    }
    return {};
}

Result<void> SystemdServiceManager::unload(const LaunchdJob& job) {
    const auto unitPath = unitFolder() / SystemdUnit::unitName(job);
    if (!std::filesystem::exists(unitPath)) {
        Error error = Error::posix(ESRCH, "Could not find specified service");
        error.code = kNotLoaded;
        return error;
    }
    // The unit file is removed and systemd reloaded even when disabling fails. That failure is
    // returned ahead of the reload's result.
    auto stopped = systemctl({"disable", "--now", SystemdUnit::unitName(job)});
    std::error_code removeError;
    std::filesystem::remove(unitPath, removeError);
    auto reloaded = systemctl({"daemon-reload"});
    if (!stopped) {
        return stopped;
    }
    return reloaded;
}

std::optional<PlistValue::Dictionary> SystemdServiceManager::describe(const std::string& label) {
    LaunchdJob job;
    job.label = label;
    // A job holding only the label is enough to form the unit name.
    if (!std::filesystem::exists(unitFolder() / SystemdUnit::unitName(job))) {
        return std::nullopt;
    }
    auto shown = ChildProgram::run({"systemctl", "show",
                                    "--property=LoadState,MainPID,ExecMainStatus,Restart",
                                    SystemdUnit::unitName(job)});
    if (!shown || shown->status != 0) {
        return std::nullopt;
    }
    auto values = properties(shown->output);
    if (values["LoadState"] != "loaded") {
        return std::nullopt;
    }
    // Missing properties read as empty strings through operator[], which atoi and atol turn into
    // 0. OnDemand is true unless Restart is "always", and PID is left out when MainPID is 0 or
    // absent.
    PlistValue::Dictionary description{
        {"Label", PlistValue::string(label)},
        {"LastExitStatus", PlistValue::integer(std::atoi(values["ExecMainStatus"].c_str()))},
        {"OnDemand", PlistValue::boolean(values["Restart"] != "always")}};
    if (const long pid = std::atol(values["MainPID"].c_str()); pid > 0) {
        description.emplace("PID", PlistValue::integer(pid));
    }
    return description;
}

} // namespace tarvo::commands
