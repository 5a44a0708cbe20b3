/*
 * Hands DDLog::log the negation of the synchronous flag as its first argument, with no tag.
 */
#include "logging/DDLogMacros.h"

#include "logging/DDLog.h"

namespace tarvo::logging {

void logMessage(bool synchronous, int level, int flag, int context, const char* file,
                const char* function, int line, std::string message) {
    DDLog::log(!synchronous, level, flag, context, file, function, line, nullptr,
               std::move(message));
}

} // namespace tarvo::logging
