/*
 * Finds SMB server processes by scanning the numeric entries of a /proc-style folder and reading
 * each entry's comm, cmdline and stat files as whole strings. find keeps entries whose command
 * name starts with "smbd" and, when given a config file, only those whose command line names it;
 * findForSystemRoot gets that config file from the system root. mainProcess then picks the forking
 * parent among the results through the stat parent field, programOf names the executable, and
 * hangUp signals the list. Each function takes the proc folder as a parameter, so another folder
 * laid out like /proc can be scanned.
 */
#include "platform/foundation/SmbdProcesses.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/foundation/SystemRoot.h"

namespace tarvo {

namespace {

// A missing or unreadable file gives an empty string, since the stream then yields no characters.
std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only all-digit names are process entries, so "self" or "sys" are skipped; the nine-digit cap
// keeps stol's result within pid_t's range.
std::optional<pid_t> pidFromName(const std::string& name) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
        name.size() > 9) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stol(name));
}

// The command line names the file as its own argument, as "-s FILE",
// "--configfile=FILE" or "-sFILE".
bool namesConfig(const std::string& commandLine, const std::string& configFile) {
    std::size_t start = 0;
    while (start < commandLine.size()) {
        // cmdline separates arguments with NUL bytes and usually ends with one; that final NUL
        // moves start to the size and ends the loop without an empty argument. Example:
        // "smbd\0-s\0/r/etc/samba/smb.conf\0" matches on its third argument.
        std::size_t end = commandLine.find('\0', start);
        if (end == std::string::npos) {
            end = commandLine.size();
        }
        const std::string_view argument(commandLine.data() + start, end - start);
        if (argument == configFile || argument == "--configfile=" + configFile ||
            argument == "-s" + configFile) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The parent named in /proc/PID/stat; the command name before it is in
// parentheses and may itself hold ") ".
std::optional<pid_t> parentOf(const std::filesystem::path& proc, pid_t pid) {
    const std::string stat = readWhole(proc / std::to_string(pid) / "stat");
    // The last ')' closes the command name even when the name holds ") ", so the fields are read
    // from after it: the state first, then the parent.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    pid_t parent = 0;
    char state = 0;
    std::istringstream fields(stat.substr(close + 1));
    if (!(fields >> state >> parent)) {
        return std::nullopt;
    }
    return parent;
}

} // namespace

std::vector<pid_t> SmbdProcesses::find(const std::optional<std::filesystem::path>& configFile,
                                       const std::filesystem::path& proc) {
    std::vector<pid_t> processes;
    std::error_code ec;
    // An unreadable proc folder gives no processes rather than an error.
    std::filesystem::directory_iterator entries(proc, ec);
    if (ec) {
        return processes;
    }
    for (const auto& entry : entries) {
        auto pid = pidFromName(entry.path().filename().string());
        if (!pid) {
            continue;
        }
        const std::string name = readWhole(entry.path() / "comm");
        // comm ends with a newline, which a prefix test at position 0 does not see; "smbd-notifyd"
        // passes, "xsmbd" does not.
        if (name.rfind("smbd", 0) != 0) {
            continue;
        }
        // Without a config file every smbd counts.
        if (configFile && !namesConfig(readWhole(entry.path() / "cmdline"), configFile->string())) {
            continue;
        }
        processes.push_back(*pid);
    }
    return processes;
}

std::optional<std::filesystem::path> SmbdProcesses::configForSystemRoot() {
    // Under "/" no filter is set, so find returns every smbd on the machine.
    if (SystemRoot::root() == std::filesystem::path("/")) {
        return std::nullopt;
    }
    return SystemRoot::resolve("/etc/samba/smb.conf");
}

std::vector<pid_t> SmbdProcesses::findForSystemRoot(const std::filesystem::path& proc) {
    return find(configForSystemRoot(), proc);
}

pid_t SmbdProcesses::mainProcess(std::vector<pid_t> processes, const std::filesystem::path& proc) {
    // Sorting makes the lowest qualifying pid win, and a process whose stat cannot be read counts
    // as having no parent in the set. Example: for {121, 100, 120}, where 120 and 121 were forked
    // from 100, the answer is 100. If every parent is in the set, the lowest pid is returned; the
    // vector must not be empty.
    std::sort(processes.begin(), processes.end());
    for (pid_t pid : processes) {
        auto parent = parentOf(proc, pid);
        if (!parent || std::find(processes.begin(), processes.end(), *parent) == processes.end()) {
            return pid;
        }
    }
    return processes.front();
}

std::string SmbdProcesses::programOf(pid_t pid, const std::filesystem::path& proc) {
    std::error_code ec;
    // The exe link can be unreadable, for instance for another user's process; then argv[0] from
    // cmdline is used, which is empty when cmdline is too.
    auto program = std::filesystem::read_symlink(proc / std::to_string(pid) / "exe", ec);
    if (!ec) {
        return program.string();
    }
    const std::string commandLine = readWhole(proc / std::to_string(pid) / "cmdline");
    return commandLine.substr(0, commandLine.find('\0'));
}

int SmbdProcesses::hangUp(const std::vector<pid_t>& processes) {
    int signalled = 0;
    for (pid_t pid : processes) {
        // kill with pid 0 or a negative pid signals process groups or every process, and pid 1 is
        // init, so only pids above 1 are sent SIGHUP; calls that fail are not counted.
        if (pid > 1 && ::kill(pid, SIGHUP) == 0) {
            ++signalled;
        }
    }
    return signalled;
}

} // namespace tarvo
