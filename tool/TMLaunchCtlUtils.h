#pragma once

namespace tarvo::tool {

class CommandRunner;

class TMLaunchCtlUtils {
public:
    // Whether launchctl knows the SMB service "com.apple.smbd": its output
    // parses to that name with a block. NO when launchctl cannot be run.
    static bool isWindowsSharingEnabled(CommandRunner& runner);
};

} // namespace tarvo::tool
