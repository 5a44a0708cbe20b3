#pragma once

namespace tarvo::tool {

class ToolContext;

// The commands on the SMB server's share records and its reload.
namespace smb {
// "remove share": removes the record named by "share name" when it is ours.
bool removeShare(ToolContext& context);
// "remove all shares": removes every record that is ours.
bool removeAllShares(ToolContext& context);
// "notify of new shares": makes Samba reread its shares; always YES.
bool notifyOfNewShares(ToolContext& context);
// "set logging level": Samba's logging level is left alone; always NO.
bool setLoggingLevel(ToolContext& context);
} // namespace smb

} // namespace tarvo::tool
