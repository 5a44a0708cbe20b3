#pragma once

#include <string_view>

namespace tarvo::support {

// Writes one line to the console log (standard error) at once.
void consoleLog(std::string_view line);

} // namespace tarvo::support
