#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace tarvo::tool {

class ToolContext;

namespace handlers {
// Removes each existing item of `paths` (folders with their contents) and
// reports each removal's success; missing items are skipped unreported.
void removeExisting(const std::vector<std::filesystem::path>& paths,
                    const std::function<void(bool removed)>& report);

// "remove tarvo directories": writes the verdict of each removed item as it
// goes, and none when nothing existed; it ends the run itself.
[[noreturn]] bool removeTarvoDirectories(ToolContext& context);
} // namespace handlers

} // namespace tarvo::tool
