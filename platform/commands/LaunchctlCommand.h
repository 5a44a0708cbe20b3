#pragma once

#include <ostream>
#include <span>
#include <string>

namespace tarvo::commands {

// The `launchctl` stand-in, over the machine's service manager:
//   launchctl load [-w] PATH ...     load the jobs of these job files
//   launchctl unload [-w] PATH ...   stop and forget them
//   launchctl list LABEL             describe one job ("PID" while it runs);
//                                    status 113 when no such job is loaded
int launchctlMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace tarvo::commands
