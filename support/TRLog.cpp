/*
 * Each TRLog call hands its finished message, with a null caller and a fixed level, to the shared
 * logger's log, so the threshold and routing there decide where it goes.
 */
#include "support/TRLog.h"

#include "support/TRLogger.h"

namespace tarvo::support {

void TRLog::always(std::string_view message) {
    TRLogger::sharedLogger().log(nullptr, TRLogger::kAlways, message);
}

void TRLog::error(std::string_view message) {
    TRLogger::sharedLogger().log(nullptr, TRLogger::kError, message);
}

void TRLog::warning(std::string_view message) {
    TRLogger::sharedLogger().log(nullptr, TRLogger::kWarning, message);
}

// Info (5) and debug (7) lie above the warning threshold, so log drops these lines.
void TRLog::info(std::string_view message) {
    TRLogger::sharedLogger().log(nullptr, TRLogger::kInfo, message);
}

void TRLog::debug(std::string_view message) {
    TRLogger::sharedLogger().log(nullptr, TRLogger::kDebug, message);
}

} // namespace tarvo::support
