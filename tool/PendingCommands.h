#pragma once

namespace tarvo::tool {

class ToolContext;

// Placeholders for the commands whose handlers are not built yet: each logs
// that the command is not available and answers NO. One per command, so
// that each is replaced on its own.
namespace pending {
bool removeTarvoDirectories(ToolContext& context);
bool updatePowerManagement(ToolContext& context);
bool setFilePermissions(ToolContext& context);
bool trashFile(ToolContext& context);
bool removeFile(ToolContext& context);
bool copyFile(ToolContext& context);
bool moveFile(ToolContext& context);
bool replaceItem(ToolContext& context);
bool setNtlmV1On(ToolContext& context);
bool setNtlmV1Off(ToolContext& context);
} // namespace pending

} // namespace tarvo::tool
