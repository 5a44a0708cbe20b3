#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tool/sharing/ShareRecordStore.h"

namespace tarvo::tool {

// The text of one usershare file.
class UsershareFile {
public:
    // The record in `text`; `fileName` names it when there is no sharename=
    // line. Nothing when the text is not a usershare file.
    static std::optional<ShareRecord> parse(std::string_view text, const std::string& fileName);

    // The file text for `record`: readable by everyone, guests allowed.
    static std::string format(const ShareRecord& record);

    // The file name of a share: its name in lower case.
    static std::string fileName(std::string_view shareName);

    // A name Samba accepts for a share: not empty, at most 80 bytes, none of
    // the characters that Samba refuses and no "." at the start.
    static bool isValidName(std::string_view shareName);
};

} // namespace tarvo::tool
