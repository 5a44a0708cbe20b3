#include <array>

#include "platform/commands/DsclCommand.h"
#include "platform/commands/LaunchctlCommand.h"
#include "platform/commands/PlatformCommand.h"
#include "platform/commands/PwpolicyCommand.h"

namespace tarvo::commands {

namespace {

// One row per stand-in; CMakeLists.txt installs a link under each name.
constexpr std::array<PlatformCommand, 3> kCommands = {{
    {"dscl", dsclMain},
    {"launchctl", launchctlMain},
    {"pwpolicy", pwpolicyMain},
}};

} // namespace

std::span<const PlatformCommand> platformCommands() {
    return kCommands;
}

// Searches the table in order; the first row whose name matches exactly wins, and an unknown name
// answers 127 after a message.
int runPlatformCommand(std::string_view name, std::span<const std::string> args, std::ostream& out,
                       std::ostream& err) {
    for (const auto& command : platformCommands()) {
        if (command.name == name) {
            return command.main(args, out, err);
        }
    }
    err << "platformCommand: no command named \"" << name << "\"\n";
    return 127;
}

} // namespace tarvo::commands
