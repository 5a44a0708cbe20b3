#include "platform/commands/LaunchctlPrint.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/commands/ServiceManager.h"
#include "platform/foundation/SmbdProcesses.h"

namespace tarvo::commands {

namespace {

constexpr int kUsage = 64;
constexpr std::string_view kSystemDomain = "system/";

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent named in /proc/PID/stat; the command name before it is in
// parentheses and may itself hold ") ".
std::optional<pid_t> parentOf(const std::filesystem::path& proc, pid_t pid) {
    const std::string stat = readWhole(proc / std::to_string(pid) / "stat");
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

// The process the others were forked from: the first whose parent is not
// one of them.
pid_t mainProcess(const std::filesystem::path& proc, std::vector<pid_t> processes) {
    std::sort(processes.begin(), processes.end());
    for (pid_t pid : processes) {
        auto parent = parentOf(proc, pid);
        if (!parent || std::find(processes.begin(), processes.end(), *parent) == processes.end()) {
            return pid;
        }
    }
    return processes.front();
}

// The program file of the process, or the first word of its command line
// when its executable link cannot be read.
std::string programOf(const std::filesystem::path& proc, pid_t pid) {
    std::error_code ec;
    auto program = std::filesystem::read_symlink(proc / std::to_string(pid) / "exe", ec);
    if (!ec) {
        return program.string();
    }
    const std::string commandLine = readWhole(proc / std::to_string(pid) / "cmdline");
    return commandLine.substr(0, commandLine.find('\0'));
}

// Text that cannot break the nested form: one line (no control character,
// no Unicode line or paragraph separator) without braces, brackets or the
// "=" / "=>" that part a key from its value.
std::string oneLine(std::string_view text) {
    static constexpr std::string_view kBreaks[] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        const auto breaks =
            std::find_if(std::begin(kBreaks), std::end(kBreaks),
                         [&](std::string_view b) { return text.substr(at).starts_with(b); });
        if (breaks != std::end(kBreaks)) {
            line += ' ';
            at += breaks->size();
            continue;
        }
        const auto c = static_cast<unsigned char>(text[at++]);
        line +=
            c < 0x20 || c == 0x7F ||
                    std::string_view("{}[]=>").find(static_cast<char>(c)) != std::string_view::npos
                ? ' '
                : static_cast<char>(c);
    }
    return line;
}

std::optional<PrintedService> managedJob(const std::string& label) {
    auto description = ServiceManager::forMachine()->describe(label);
    if (!description) {
        return std::nullopt;
    }
    PrintedService service{label, std::nullopt, "", std::nullopt};
    if (auto found = description->find("PID"); found != description->end()) {
        if (auto pid = found->second.asInteger(); pid && *pid > 0) {
            service.pid = static_cast<pid_t>(*pid);
        }
    }
    if (auto found = description->find("ProgramArguments"); found != description->end()) {
        if (const auto* arguments = found->second.asArray(); arguments && !arguments->empty()) {
            if (const std::string* program = arguments->front().asString()) {
                service.program = *program;
            }
        }
    }
    if (auto found = description->find("LastExitStatus"); found != description->end()) {
        if (auto status = found->second.asInteger()) {
            service.lastExitCode = *status;
        }
    }
    return service;
}

int usage(std::ostream& err) {
    err << "usage: launchctl print system/LABEL\n";
    return kUsage;
}

} // namespace

std::optional<PrintedService> LaunchctlPrint::smbServer(const std::filesystem::path& proc) {
    const auto processes = SmbdProcesses::findForSystemRoot(proc);
    if (processes.empty()) {
        return std::nullopt;
    }
    const pid_t pid = mainProcess(proc, processes);
    return PrintedService{kSmbServerLabel, pid, programOf(proc, pid), std::nullopt};
}

std::string LaunchctlPrint::format(const PrintedService& service) {
    std::string text = oneLine(service.label) + " = {\n";
    text += std::string("\tstate = ") + (service.pid ? "running" : "not running") + "\n";
    if (service.pid) {
        text += "\tpid = " + std::to_string(*service.pid) + "\n";
    }
    if (!service.program.empty()) {
        text += "\tprogram = " + oneLine(service.program) + "\n";
    }
    if (service.lastExitCode) {
        text += "\tlast exit code = " + std::to_string(*service.lastExitCode) + "\n";
    }
    return text + "}\n";
}

int LaunchctlPrint::run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1 || !args[0].starts_with(kSystemDomain) ||
        args[0].size() == kSystemDomain.size()) {
        return usage(err);
    }
    const std::string label = args[0].substr(kSystemDomain.size());
    auto service = label == kSmbServerLabel ? smbServer() : managedJob(label);
    if (!service) {
        err << "Could not find service \"" << label << "\" in domain for system\n";
        return ServiceManager::kNotLoaded;
    }
    out << format(*service);
    return 0;
}

} // namespace tarvo::commands
