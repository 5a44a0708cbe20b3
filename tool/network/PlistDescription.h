#pragma once

#include <optional>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace tarvo::tool {

// A short one-line description of a property-list value for log lines:
// "{key = value; ...}", "(a, b)", bare strings and numbers; "(null)" for
// nothing.
std::string plistDescription(const std::optional<PlistValue>& value);

} // namespace tarvo::tool
