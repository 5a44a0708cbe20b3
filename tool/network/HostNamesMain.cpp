// tarvo-host-names: shows the names under which this machine answers, the
// one chosen for a share's network path, and the remembered NetBIOS name;
// tells whether a network path names this machine.
//
//   tarvo-host-names [-shareMethods LETTERS] [--remember] [--path PATH]

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/foundation/UserDefaults.h"
#include "tool/ProcessCommandRunner.h"
#include "tool/network/HostConfiguration.h"
#include "tool/network/LinuxHostNameSources.h"
#include "tool/network/NetworkPath.h"
#include "tool/network/TMNetworkUtil.h"

using namespace tarvo;
using namespace tarvo::tool;

namespace {

// Absent values print as "(null)".
std::string shown(const std::optional<std::string>& value) {
    return value ? *value : "(null)";
}

const char* yesNo(bool value) {
    return value ? "YES" : "NO";
}

} // namespace

int main(int argc, char** argv) {
    // UserDefaults gets every argument, so "-shareMethods LETTERS" is read there and not by the
    // loop below.
    UserDefaults::setArguments(argc, argv);
    bool remember = false;
    std::optional<std::string> path;
    // Unknown arguments are ignored, a trailing "--path" with no value is ignored, and a later
    // "--path" replaces an earlier one.
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--remember") {
            remember = true;
        } else if (argument == "--path" && i + 1 < argc) {
            path = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
            std::puts("usage: tarvo-host-names [-shareMethods LETTERS] [--remember] [--path PATH]");
            return 0;
        }
    }

    ProcessCommandRunner runner = ProcessCommandRunner::forTool();
    LinuxHostNameSources sources(runner);
    HostConfiguration configuration(sources);
    TMNetworkUtil names(configuration, UserDefaults::standard());
    // Remembering happens before printing, so the remembered name shown below already reflects it.
    if (remember) {
        names.rememberCurrentNetBiosName();
    }

    // currentHostname answers a string, not an optional, so it needs no "(null)" form.
    std::printf("hostname = %s\n", names.currentHostname().c_str());
    std::printf("LocalHostName = %s\n", shown(names.currentLocalHostName()).c_str());
    std::printf("NetBIOSName = %s\n", shown(names.currentNetBiosName()).c_str());
    std::printf("IPAddress = %s\n", shown(names.currentIPAddress()).c_str());
    std::printf("best host name = %s\n", shown(names.bestHostNameForLocalSharing()).c_str());
    std::printf("remembered NetBIOS name = %s (same as current: %s)\n",
                shown(names.rememberedNetBiosName()).c_str(),
                yesNo(names.rememberedNetBiosNameIsSameAsCurrent()));
    // The path lines appear only when --path was given; the host is taken from the path and
    // compared against the current and old names.
    if (path) {
        std::printf("path host = %s\n", networkPath::hostFromNetworkPath(*path).c_str());
        std::printf("refers to this machine = %s\n",
                    yesNo(networkPath::networkPathRefersToLocalHost(*path, names)));
        std::printf("refers to this machine's old name = %s\n",
                    yesNo(networkPath::networkPathRefersToBadLocalHost(*path, names)));
    }
    return 0;
}
