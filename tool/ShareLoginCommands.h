#pragma once

namespace tarvo::tool {

class ToolContext;

// The tool commands of the share login account.
namespace handlers {
// "get login info": writes the share login cache to the output file, then
// answers whether the cache (and its account) is in order.
bool getLoginInfo(ToolContext& context);
// "delete Tarvo accounts": deletes the share login accounts (names from
// "TarvoDMS", ids below 501) with their password-hash files.
bool deleteTarvoAccounts(ToolContext& context);
} // namespace handlers

} // namespace tarvo::tool
