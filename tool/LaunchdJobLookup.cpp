/*
 * Asks launchctl, through the command runner, for one job by label and parses its listing into a
 * dictionary; processId then reads a positive PID from that dictionary.
 */
#include "tool/LaunchdJobLookup.h"

#include "platform/commands/LaunchctlListing.h"
#include "tool/CommandRunner.h"

namespace tarvo::tool {

std::optional<PlistValue::Dictionary> LaunchdJobLookup::jobDictionary(std::string_view label) {
    auto listed = runner_.run({"launchctl", "list", std::string(label)});
    // A command that cannot start, a nonzero status and an empty parse all mean there is no job.
    if (!listed || listed->status != 0) {
        return std::nullopt;
    }
    auto job = commands::LaunchctlListing::parse(listed->output);
    if (job.empty()) {
        return std::nullopt;
    }
    return job;
}

std::optional<long> LaunchdJobLookup::processId(const PlistValue::Dictionary& job) {
    auto pid = job.find("PID");
    // A PID key that is missing, not an integer, or zero or negative means no running process.
    if (pid == job.end() || !pid->second.asInteger() || *pid->second.asInteger() <= 0) {
        return std::nullopt;
    }
    return static_cast<long>(*pid->second.asInteger());
}

} // namespace tarvo::tool
