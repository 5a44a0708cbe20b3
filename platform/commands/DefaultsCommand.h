#pragma once

#include "platform/commands/PlatformCommand.h"

namespace tarvo::commands {

// defaults read DOMAIN [KEY]
// defaults write DOMAIN KEY [-bool|-string|-int|-float] VALUE
// defaults delete DOMAIN [KEY]
// defaults rename DOMAIN OLD_KEY NEW_KEY
// DOMAIN is a user domain ("com.tarvo.panelApp2") or an absolute one
// ("/Library/Preferences/com.apple.GSS.NTLM", a plist under the system root
// without its ".plist"). A missing key or domain to read, delete or rename, and
// a value that does not parse, answer status 1.
int defaultsCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace tarvo::commands
