#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace tarvo {

// Visits `root` and, when `recursive` and it is a folder, every item below it
// (symbolic links are visited but never followed). Answers false when any
// visit answered false or a folder could not be read; the walk goes on.
bool walkTree(const std::filesystem::path& root, bool recursive,
              const std::function<bool(const std::filesystem::path&)>& visit,
              std::error_code& firstError);

} // namespace tarvo
