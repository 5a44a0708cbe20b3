#include "logging/DDLogMacros.h"

#include <cstdio>

namespace tarvo::logging {

// Until the framework's dispatcher is in place, every message goes to
// standard error, one line each.
void logMessage(bool, int, int, int, const char*, const char*, int, std::string message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}

} // namespace tarvo::logging
