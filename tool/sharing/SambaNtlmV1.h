#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

namespace tarvo::tool {

class CommandRunner;
class TMSharingConfiguration;

// The NTLMv1 switch on Samba: "ntlm auth = ntlmv1-permitted" in the [global]
// stanza of smb.conf lets older players log in. Switching it on keeps the
// earlier value in a marked comment line right above ours; switching it off
// puts that value back (or removes the setting when there was none). Only a
// setting that we made is ever undone. Every change goes through the guarded
// save of the smb.conf model, which then tells Samba to reload.
class SambaNtlmV1 {
public:
    static constexpr std::string_view kPermitted = "ntlmv1-permitted";
    static constexpr std::string_view kMarker = "# ntlm auth set by Tarvo; earlier value: ";
    static constexpr std::string_view kNoEarlierValue = "(none)";

    // On the machine's smb.conf ("/etc/samba/smb.conf" under the system root).
    // YES when NTLMv1 is permitted afterwards (also when it already was);
    // NO when the file is missing or could not be saved.
    static Result<bool> permit(CommandRunner& runner);
    // YES when our setting is undone or there was none of ours.
    static Result<bool> restore(CommandRunner& runner);

    // The "set NTLMv1 on"/"off" step on Samba: permit (on) or restore (off)
    // the machine's setting; an error is logged. YES when Samba's setting
    // is as asked afterwards.
    static bool apply(bool on, CommandRunner& runner);

    static Result<bool> permit(TMSharingConfiguration& configuration);
    static Result<bool> restore(TMSharingConfiguration& configuration);

    // The content with NTLMv1 permitted, or nothing when it needs no change.
    static std::optional<std::string> permittedContent(std::string_view content);
    // The content with our setting undone, or nothing when it holds none.
    static std::optional<std::string> restoredContent(std::string_view content);
};

} // namespace tarvo::tool
