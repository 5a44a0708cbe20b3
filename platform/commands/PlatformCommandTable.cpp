#include <array>

#include "platform/commands/ChflagsCommand.h"
#include "platform/commands/ChmodCommand.h"
#include "platform/commands/DefaultsCommand.h"
#include "platform/commands/DsclCommand.h"
#include "platform/commands/LaunchctlCommand.h"
#include "platform/commands/PlatformCommand.h"
#include "platform/commands/PmsetCommand.h"
#include "platform/commands/PwpolicyCommand.h"

namespace tarvo::commands {

namespace {

// One row per stand-in; CMakeLists.txt installs a link under each name.
constexpr std::array<PlatformCommand, 7> kCommands = {{
    {"chmod", chmodCommand},
    {"chflags", chflagsCommand},
    {"pmset", pmsetCommand},
    {"defaults", defaultsCommand},
    {"dscl", dsclMain},
    {"launchctl", launchctlMain},
    {"pwpolicy", pwpolicyMain},
}};

} // namespace

std::span<const PlatformCommand> platformCommands() {
    return kCommands;
}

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
