#pragma once

#include <filesystem>
#include <optional>

namespace tarvo::tool {

// The shared data folder "/Users/Shared/Tarvo" under the system root:
// "Tarvo" is made (mode 0777) when missing; there is none when
// "/Users/Shared" is missing.
class SharedDataFolder {
public:
    static std::optional<std::filesystem::path> path();
};

} // namespace tarvo::tool
