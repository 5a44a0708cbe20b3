#pragma once

namespace tarvo::tool {

class ToolContext;

namespace handlers {
// "remove tarvo directories": removes each existing item of the cleanup list
// (folders with their contents) and writes the verdict of each removal as it
// goes, none when nothing existed; it ends the run itself.
[[noreturn]] bool removeTarvoDirectories(ToolContext& context);
} // namespace handlers

} // namespace tarvo::tool
