/*
 * Stores a JobRecord as a property list at folder()/LABEL.plist. write rebuilds the whole
 * dictionary each time. read requires a Job and a Supervisor, and a label that matches the file's
 * name; Process, JobFile and LastExitStatus are optional. live and runningProcess narrow a read
 * record to what is still running, by checking the recorded identities with alive().
 */
#include "platform/commands/JobRecord.h"

#include <system_error>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::commands {

namespace {

// StartTime is stored as a signed integer; identityFrom casts it back to an unsigned value.
PlistValue identityPlist(const ProcessIdentity& identity) {
    return PlistValue::dictionary(
        {{"PID", PlistValue::integer(identity.pid)},
         {"StartTime", PlistValue::integer(static_cast<std::int64_t>(identity.startTime))}});
}

std::optional<ProcessIdentity> identityFrom(const PlistValue* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    const PlistValue* pid = value->find("PID");
    const PlistValue* start = value->find("StartTime");
    // Both keys must hold integers. When they do not for the Supervisor entry, read rejects the
    // whole record.
    if (pid == nullptr || start == nullptr || !pid->asInteger() || !start->asInteger()) {
        return std::nullopt;
    }
    return ProcessIdentity{static_cast<pid_t>(*pid->asInteger()),
                           static_cast<std::uint64_t>(*start->asInteger())};
}

} // namespace

std::filesystem::path JobRecord::folder() {
    return SystemRoot::resolve("/var/run/tarvo-launchd");
}

std::filesystem::path JobRecord::pathFor(const std::string& label) {
    return folder() / (label + ".plist");
}

std::optional<JobRecord> JobRecord::read(const std::string& label) {
    // Files over 1 MiB or unreadable ones count as no record.
    auto plist = PropertyList::readFile(pathFor(label), 1024 * 1024);
    if (!plist || plist->find("Job") == nullptr) {
        return std::nullopt;
    }
    auto job = LaunchdJob::fromPlist(*plist->find("Job"));
    auto supervisor = identityFrom(plist->find("Supervisor"));
    // A record whose label differs from the file name, such as a.plist holding label b, is treated
    // as absent.
    if (!job || !supervisor || job->label != label) {
        return std::nullopt;
    }
    JobRecord record;
    record.job = std::move(job).value();
    record.supervisor = *supervisor;
    // A missing or malformed Process entry yields no process instead of failing the read.
    record.process = identityFrom(plist->find("Process"));
    if (const PlistValue* file = plist->find("JobFile"); file && file->asString()) {
        record.jobFile = *file->asString();
    }
    if (const PlistValue* status = plist->find("LastExitStatus"); status && status->asInteger()) {
        record.lastExitStatus = static_cast<int>(*status->asInteger());
    }
    return record;
}

Result<void> JobRecord::write() const {
    PlistValue::Array arguments;
    for (const auto& argument : job.programArguments) {
        arguments.push_back(PlistValue::string(argument));
    }
    // The Job dictionary holds the label, arguments, KeepAlive, RunAtLoad and, when set, UserName;
    // read hands it back to LaunchdJob::fromPlist.
    PlistValue::Dictionary jobPlist{{"Label", PlistValue::string(job.label)},
                                    {"ProgramArguments", PlistValue::array(arguments)},
                                    {"KeepAlive", PlistValue::boolean(job.keepAlive)},
                                    {"RunAtLoad", PlistValue::boolean(job.runAtLoad)}};
    if (job.userName) {
        jobPlist.emplace("UserName", PlistValue::string(*job.userName));
    }
    PlistValue::Dictionary record{{"Job", PlistValue::dictionary(std::move(jobPlist))},
                                  {"JobFile", PlistValue::string(jobFile.string())},
                                  {"Supervisor", identityPlist(supervisor)},
                                  {"LastExitStatus", PlistValue::integer(lastExitStatus)}};
    // Process is left out while no process runs, so read then yields no process.
    if (process) {
        record.emplace("Process", identityPlist(*process));
    }
    std::error_code error;
    // A failure here is ignored; it shows up as the error of writeFile.
    std::filesystem::create_directories(folder(), error);
    return PropertyList::writeFile(pathFor(job.label), PlistValue::dictionary(std::move(record)));
}

void JobRecord::remove(const std::string& label) {
    std::error_code ignored;
    // Removing a record that does not exist is not an error.
    std::filesystem::remove(pathFor(label), ignored);
}

std::optional<JobRecord> JobRecord::live(const std::string& label) {
    auto record = read(label);
    if (!record) {
        return std::nullopt;
    }
    // A record left behind by a supervisor that no longer runs counts as not loaded, though its
    // file stays on disk.
    if (!record->supervisor.alive()) {
        return std::nullopt;
    }
    return record;
}

std::optional<ProcessIdentity> JobRecord::runningProcess() const {
    // A process that was recorded but has since ended gives nothing.
    if (process && process->alive()) {
        return process;
    }
    return std::nullopt;
}

} // namespace tarvo::commands
