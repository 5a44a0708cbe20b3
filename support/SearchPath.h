#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo::support {

// The folders of $PATH in order, or the system folders when it is unset.
std::vector<std::filesystem::path> searchPathFolders();

// The first executable regular file `name` in `folders`.
std::optional<std::filesystem::path>
findExecutable(std::string_view name, const std::vector<std::filesystem::path>& folders);

} // namespace tarvo::support
