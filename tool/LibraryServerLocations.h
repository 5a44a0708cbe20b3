#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvo::tool {

// Where the library server is installed, all under the system root: the
// server folder in the local Library folder with the daemon's executable and
// its credentials file, the daemon's log folder, its launchd job file, and
// the shares list in the shared data folder.
class LibraryServerLocations {
public:
    static constexpr std::string_view kJobLabel = "com.tarvo.TarvoLibraryServer";
    static constexpr std::string_view kServerExecutableName = "TarvoLibraryServer";

    static std::filesystem::path libraryFolder();
    static std::filesystem::path serverFolder();
    static std::filesystem::path serverExecutable();
    static std::filesystem::path credentialsFile();
    static std::filesystem::path logFolder();
    static std::filesystem::path jobFile();
    static std::filesystem::path legacyJobFile();

    // The shares list, or nothing when there is no shared data folder.
    static std::optional<std::filesystem::path> sharesList();
};

} // namespace tarvo::tool
