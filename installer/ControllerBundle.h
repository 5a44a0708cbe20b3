#pragma once

#include <filesystem>
#include <string>

#include "platform/foundation/Result.h"

namespace tarvo::installer {

// The controller stand-in's application bundle: `X.app/Contents/Info.plist`
// with the identifier and name, and `X.app/Contents/MacOS/<name>`, a copy of
// the stand-in program, which runs as the application when started from there.
class ControllerBundle {
public:
    static Result<void> make(const std::filesystem::path& path, const std::string& identifier,
                             const std::string& name);

    // True when this program runs from inside an application bundle.
    static bool runningAsApplication();

    // The application's life: notes its start (pid and arguments, one line)
    // in the file that TARVO_CONTROLLER_LAUNCH_LOG names, if any, then waits
    // for SIGTERM or SIGINT and ends. With the argument "--ignore-quit" it
    // ends on SIGINT only.
    static int runApplication(int argc, char** argv);
};

} // namespace tarvo::installer
