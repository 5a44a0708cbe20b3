#pragma once

#include "platform/commands/PlatformCommand.h"

namespace tarvo::commands {

// pmset [-a|-b|-c|-u] SETTING VALUE ...: records power-management settings in
// the settings file under the system root, one dictionary per power source
// ("AC Power", "Battery Power", "UPS Power"; -a, the default, means all).
// "pmset -g" prints them. An unknown setting or a bad value changes nothing
// and answers a non-zero status with a message.
int pmsetCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace tarvo::commands
