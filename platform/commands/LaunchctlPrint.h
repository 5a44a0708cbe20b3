#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <sys/types.h>

namespace tarvo::commands {

// What `launchctl print system/LABEL` tells of one service.
struct PrintedService {
    std::string label;
    std::optional<pid_t> pid; // set while it runs
    std::string program;
    std::optional<long long> lastExitCode;
};

// `launchctl print system/LABEL`: the service in launchctl's nested form
//   com.apple.smbd = {
//   	state = running
//   	pid = 4242
//   	program = /usr/sbin/smbd
//   }
// "com.apple.smbd" is the machine's SMB server, found through its running
// smbd processes; any other label is a job of the service manager.
class LaunchctlPrint {
public:
    static constexpr const char* kSmbServerLabel = "com.apple.smbd";

    static int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

    static std::string format(const PrintedService& service);

    // The SMB server as it runs under the current system root, or nothing
    // when no smbd of it runs.
    static std::optional<PrintedService> smbServer(const std::filesystem::path& proc = "/proc");
};

} // namespace tarvo::commands
