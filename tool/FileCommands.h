#pragma once

namespace tarvo::tool {

class ToolContext;

// The file commands: each acts on the paths of the instructions with root
// rights on behalf of the requesting user (the tool's real user) and answers
// whether the operation succeeded. A missing path key answers NO.
namespace handlers {
// "trash file": into the requesting user's Trash.
bool trashFile(ToolContext& context);
// "remove file": the item and, for a folder, everything in it.
bool removeFile(ToolContext& context);
// "copy file": the copy belongs to the requesting user, without quarantine.
bool copyFile(ToolContext& context);
// "move file": owners and attributes stay as they are.
bool moveFile(ToolContext& context);
// "replace item": the safe replace, then the item goes to the requesting user.
bool replaceItem(ToolContext& context);
} // namespace handlers

} // namespace tarvo::tool
