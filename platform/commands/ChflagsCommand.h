#pragma once

#include "platform/commands/PlatformCommand.h"

namespace tarvo::commands {

// chflags [-R] nouchg FILE...: clears the immutable attribute
// (FS_IMMUTABLE_FL) of each file, and of every item below it with -R. A file
// system without such attributes has nothing to clear, which is success.
int chflagsCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace tarvo::commands
