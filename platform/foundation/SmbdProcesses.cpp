#include "platform/foundation/SmbdProcesses.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/foundation/SystemRoot.h"

namespace tarvo {

namespace {

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

} // namespace

std::vector<pid_t> SmbdProcesses::find(const std::optional<std::filesystem::path>& configFile,
                                       const std::filesystem::path& proc) {
    std::vector<pid_t> processes;
    std::error_code ec;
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
        if (name.find("smbd") == std::string::npos) {
            continue;
        }
        if (configFile && !namesConfig(readWhole(entry.path() / "cmdline"), configFile->string())) {
            continue;
        }
        processes.push_back(*pid);
    }
    return processes;
}

std::optional<std::filesystem::path> SmbdProcesses::configForSystemRoot() {
    if (SystemRoot::root() == std::filesystem::path("/")) {
        return std::nullopt;
    }
    return SystemRoot::resolve("/etc/samba/smb.conf");
}

std::vector<pid_t> SmbdProcesses::findForSystemRoot(const std::filesystem::path& proc) {
    return find(configForSystemRoot(), proc);
}

int SmbdProcesses::hangUp(const std::vector<pid_t>& processes) {
    int signalled = 0;
    for (pid_t pid : processes) {
        if (pid > 1 && ::kill(pid, SIGHUP) == 0) {
            ++signalled;
        }
    }
    return signalled;
}

} // namespace tarvo
