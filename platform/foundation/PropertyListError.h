#pragma once

#include <string>

#include "platform/foundation/Error.h"

namespace tarvo {

// Errors of property-list and strings-file parsing. The failure reason says
// where and why the input was refused.
inline constexpr const char* kPropertyListErrorDomain = "TarvoPropertyListErrorDomain";

enum class PropertyListErrorCode : int {
    Corrupt = 1,     // not a well-formed document
    Unsupported = 2, // a well-formed document holding a value we cannot represent
    TooDeep = 3,     // containers nested deeper than the reader allows
    TooLarge = 4,    // more values or bytes than the reader allows
};

Error propertyListError(PropertyListErrorCode code, std::string reason);

} // namespace tarvo
