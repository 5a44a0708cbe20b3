#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/PlistValue.h"

namespace tarvo::commands {

// The text `launchctl list LABEL` prints for one job, a dictionary in the
// old-style property-list form launchctl uses:
//   {
//   	"Label" = "com.tarvo.TarvoLibraryServer";
//   	"PID" = 4242;
//   	"ProgramArguments" = (
//   		"/Library/Application Support/Tarvo/TarvoLibraryServer";
//   	);
//   };
// Values are strings, integers, booleans (true/false) and lists of those.
class LaunchctlListing {
public:
    static std::string format(const PlistValue::Dictionary& job);

    // The dictionary of such a text; entries that cannot be read are left
    // out, and text that holds no dictionary gives an empty one.
    static PlistValue::Dictionary parse(std::string_view text);
};

} // namespace tarvo::commands
