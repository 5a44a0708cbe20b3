#pragma once

namespace tarvo::tool {

class ToolContext;

namespace handlers {
// "set file permissions" after the watchdog is stopped: clears the immutable
// flags, then adds (or removes) the share login account's access entries on
// the item's tree, and search on its enclosing folder when asked.
bool applyFilePermissions(ToolContext& context);
// "update power management": pmset with the options split into arguments.
bool updatePowerManagement(ToolContext& context);
} // namespace handlers

} // namespace tarvo::tool
