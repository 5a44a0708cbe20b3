/*
 * Builds each library server path from the local Library folder, which SystemRoot::resolve maps
 * under the system root, so the paths move with that root. The shares list instead hangs off the
 * application data folder and may be absent.
 */
#include "tool/LibraryServerLocations.h"

#include "platform/foundation/SystemRoot.h"
#include "tool/TMFileSystemUtils.h"

namespace tarvo::tool {

std::filesystem::path LibraryServerLocations::libraryFolder() {
    return SystemRoot::resolve("/Library");
}

std::filesystem::path LibraryServerLocations::serverFolder() {
    return libraryFolder() / "Application Support" / "Tarvo";
}

std::filesystem::path LibraryServerLocations::serverExecutable() {
    return serverFolder() / kServerExecutableName;
}

std::filesystem::path LibraryServerLocations::credentialsFile() {
    return serverFolder() / "serverInfo";
}

std::filesystem::path LibraryServerLocations::logFolder() {
    return libraryFolder() / "Logs" / "TarvoLibraryServer";
}

std::filesystem::path LibraryServerLocations::jobFile() {
    return libraryFolder() / "LaunchDaemons" / "com.tarvo.TarvoLibraryServer.plist";
}

std::filesystem::path LibraryServerLocations::legacyJobFile() {
    return libraryFolder() / "LaunchDaemons" / "com.tarvo.vavodev.plist";
}

std::optional<std::filesystem::path> LibraryServerLocations::sharesList() {
    auto folder = TMFileSystemUtils::applicationDataDirectory();
    // Without an application data folder the shares list has no place, so the caller gets nothing
    // rather than a relative path.
    if (!folder) {
        return std::nullopt;
    }
    return *folder / "Shares.plist";
}

} // namespace tarvo::tool
