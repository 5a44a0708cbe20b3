/*
 * Reads /proc/PID/stat to pair a process id with its start time, so a stored identity can later be
 * checked against whatever process now holds that id. of records the pair and alive compares it
 * again. uid reads the status file only after alive confirms it is still the same process.
 */
#include "platform/commands/ProcessIdentity.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tarvo::commands {

namespace {

struct StatFields {
    char state = '?';
    std::uint64_t startTime = 0;
};

// Fields 3 (state) and 22 (start time) of /proc/PID/stat; the command name
// in field 2 may hold spaces and parentheses, so fields are counted from the
// last ")".
std::optional<StatFields> readStat(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text)) {
        return std::nullopt;
    }
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream rest(text.substr(close + 1));
    StatFields fields;
    rest >> fields.state;
    std::string skipped;
    // Skips fields 4 through 21, so the next read is field 22.
    for (int field = 4; field < 22 && rest >> skipped; ++field) {
    }
    if (!(rest >> fields.startTime)) {
        return std::nullopt;
    }
    return fields;
}

} // namespace

std::optional<ProcessIdentity> ProcessIdentity::of(pid_t pid, bool evenIfEnded) {
    auto fields = readStat(pid);
    // The zombie (Z) and dead (X) states count as ended unless evenIfEnded is set.
    if (!fields || (!evenIfEnded && (fields->state == 'Z' || fields->state == 'X'))) {
        return std::nullopt;
    }
    return ProcessIdentity{pid, fields->startTime};
}

bool ProcessIdentity::alive() const {
    auto fields = readStat(pid);
    // A different start time means the id now belongs to another process.
    return fields && fields->startTime == startTime && fields->state != 'Z' && fields->state != 'X';
}

std::optional<uid_t> ProcessIdentity::uid() const {
    if (!alive()) {
        return std::nullopt;
    }
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        // The Uid line lists the real, effective, saved and filesystem ids; the first is taken.
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream values(line.substr(4));
            uid_t real = 0;
            if (values >> real) {
                return real;
            }
        }
    }
    return std::nullopt;
}

} // namespace tarvo::commands
