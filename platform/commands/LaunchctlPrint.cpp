/*
 * Implements `launchctl print system/LABEL`. run checks the argument and takes the label after
 * "system/". It builds a PrintedService either from the running smbd processes or from the
 * machine's service manager, then format renders it. managedJob maps the service manager's
 * `launchctl list` dictionary onto the same fields, so both sources print alike. A label neither
 * source knows is reported on err with the service manager's not-loaded status.
 */
#include "platform/commands/LaunchctlPrint.h"

#include <algorithm>
#include <vector>

#include "platform/commands/ServiceManager.h"
#include "platform/foundation/SmbdProcesses.h"

namespace tarvo::commands {

namespace {

constexpr int kUsage = 64;
constexpr std::string_view kSystemDomain = "system/";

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
        // Bytes below 0x20, 0x7F and the separator characters all become spaces, so "a=b\n" prints
        // as "a b ".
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
    // Only a positive integer PID counts; any other value leaves the service shown as not running.
    if (auto found = description->find("PID"); found != description->end()) {
        if (auto pid = found->second.asInteger(); pid && *pid > 0) {
            service.pid = static_cast<pid_t>(*pid);
        }
    }
    // The program shown is the first argument, and only when it is text.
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

// Looks for smbd processes through the given proc directory. The service reports the pid that
// mainProcess chooses among them, with the program programOf finds for that pid; no last exit code
// is known.
std::optional<PrintedService> LaunchctlPrint::smbServer(const std::filesystem::path& proc) {
    const auto processes = SmbdProcesses::findForSystemRoot(proc);
    if (processes.empty()) {
        return std::nullopt;
    }
    const pid_t pid = SmbdProcesses::mainProcess(processes, proc);
    return PrintedService{kSmbServerLabel, pid, SmbdProcesses::programOf(pid, proc), std::nullopt};
}

std::string LaunchctlPrint::format(const PrintedService& service) {
    std::string text = oneLine(service.label) + " = {\n";
    // The state line is always printed; pid, program and last exit code are printed only when they
    // are known.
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
    // Accepts exactly one argument of the form system/LABEL with a non-empty label; "system/"
    // alone or "gui/x" get the usage status.
    if (args.size() != 1 || !args[0].starts_with(kSystemDomain) ||
        args[0].size() == kSystemDomain.size()) {
        return usage(err);
    }
    const std::string label = args[0].substr(kSystemDomain.size());
    auto service = label == kSmbServerLabel ? smbServer() : managedJob(label);
    if (!service) {
        err << "Could not find service \"" << label << "\" in domain for system\n";
        // Answers the same status that ServiceManager uses for a job that is not loaded.
        return ServiceManager::kNotLoaded;
    }
    out << format(*service);
    return 0;
}

} // namespace tarvo::commands
