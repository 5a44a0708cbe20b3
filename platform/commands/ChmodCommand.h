#pragma once

#include "platform/commands/PlatformCommand.h"

namespace tarvo::commands {

// chmod [-R] +a|-a "ENTRY" FILE...  and  chmod [-R] +a# N "ENTRY" FILE...:
// adds or removes an access entry (see AccessEntry) on each file, and on
// every item below it with -R. POSIX ACLs are not ordered, so "+a# N" adds
// the entry as "+a" does. Removing an entry that is not there is no error.
// Every other form is handed unchanged to the system's chmod.
int chmodCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace tarvo::commands
