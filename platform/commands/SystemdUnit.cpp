/*
 * Produces the text of a systemd service unit for a job. It has an ExecStart line whose words are
 * each escaped by quoted, optional User and Environment lines, restart settings for a job kept
 * alive, and an install section only for a job run at load.
 */
#include "platform/commands/SystemdUnit.h"

#include <cerrno>
#include <cstdio>

namespace tarvo::commands {

std::string SystemdUnit::unitName(const LaunchdJob& job) {
    return job.label + ".service";
}

// For example, the word `50%$"x` becomes `"50%%$$\"x"`, or `"50%%$\"x"` when it is the program
// path. Other control characters become \xNN, so 0x01 gives \x01.
std::string SystemdUnit::quoted(std::string_view word, bool program) {
    std::string text = "\"";
    for (const char c : word) {
        switch (c) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '%':
            text += "%%";
            break;
        case '$':
            text += program ? "$" : "$$";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
                text += escaped;
            } else {
                text += c;
            }
        }
    }
    return text + "\"";
}

Result<std::string>
SystemdUnit::render(const LaunchdJob& job,
                    const std::vector<std::pair<std::string, std::string>>& environment) {
    // The program path is checked on its own and refused, not escaped, when it holds a quote, a
    // backslash or a control character. The error names the character.
    for (const char c : job.programArguments.front()) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return Error::posix(EINVAL, "systemd cannot start a program whose path holds \"" +
                                            std::string(1, c) + "\"");
        }
    }
    std::string unit = "[Unit]\n";
    unit += "Description=" + job.label + " (launchd job)\n";
    unit += "After=network.target\n";
    // StartLimitIntervalSec=0 turns off systemd's start rate limit, which would otherwise stop
    // restarting a unit that keeps failing.
    if (job.keepAlive) {
        // launchd never gives up on a job kept alive.
        unit += "StartLimitIntervalSec=0\n";
    }
    unit += "\n";
    unit += "[Service]\n";
    unit += "Type=simple\n";
    unit += "ExecStart=";
    for (std::size_t i = 0; i < job.programArguments.size(); ++i) {
        unit += (i == 0 ? "" : " ") + quoted(job.programArguments[i], i == 0);
    }
    unit += "\n";
    if (job.userName) {
        unit += "User=" + *job.userName + "\n";
    }
    for (const auto& [name, value] : environment) {
        unit += "Environment=" + quoted(name + "=" + value) + "\n";
    }
    if (job.keepAlive) {
        unit += "Restart=always\n";
        unit += "RestartSec=5\n";
    }
    // The install section is what `systemctl enable` hooks to boot. Without runAtLoad it is
    // absent, and SystemdServiceManager does not enable the unit either.
    if (job.runAtLoad) {
        unit += "\n[Install]\nWantedBy=multi-user.target\n";
    }
    return unit;
}

} // namespace tarvo::commands
