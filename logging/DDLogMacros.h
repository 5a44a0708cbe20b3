#pragma once

// The logging calls of the system. A message is built only when its flag is
// in the caller's level; errors are written synchronously (the caller waits
// until every logger has written them), everything else asynchronously.
// Messages go to the loggers registered with DDLog (logging/DDLog.h).
//
//     DDLogError(kLogLevel, "{}: Shares.plist file does not exist", "HTTPServer");
//
// DDLogWithContext takes the dispatch mode, flag and context explicitly, for
// callers with flags and contexts of their own:
//
//     DDLogWithContext(false, LOG_LEVEL_ALL, LOG_FLAG_INFO, myContext, "{}", text);

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace tarvo::logging {

inline constexpr int LOG_FLAG_ERROR = 1;
inline constexpr int LOG_FLAG_WARN = 2;
inline constexpr int LOG_FLAG_INFO = 4;
inline constexpr int LOG_FLAG_VERBOSE = 8;

inline constexpr int LOG_LEVEL_OFF = 0;
inline constexpr int LOG_LEVEL_ERROR = LOG_FLAG_ERROR;
inline constexpr int LOG_LEVEL_WARN = LOG_LEVEL_ERROR | LOG_FLAG_WARN;
inline constexpr int LOG_LEVEL_INFO = LOG_LEVEL_WARN | LOG_FLAG_INFO;
inline constexpr int LOG_LEVEL_VERBOSE = LOG_LEVEL_INFO | LOG_FLAG_VERBOSE;
// Every bit set: lets every flag through.
inline constexpr int LOG_LEVEL_ALL = ~0;

// Every message of the system carries this context.
inline constexpr int kTarvoLogContext = 80;

// The one entry point behind the macros: builds a message and hands it to
// DDLog, synchronously or not.
void logMessage(bool synchronous, int level, int flag, int context, const char* file,
                const char* function, int line, std::string message);

} // namespace tarvo::logging

#define TARVO_LOG_MAYBE(sync, lvl, flg, ctx, ...)                                                  \
    do {                                                                                           \
        if (((lvl) & (flg)) != 0) {                                                                \
            ::tarvo::logging::logMessage((sync), (lvl), (flg), (ctx), __FILE__, __func__,          \
                                         __LINE__, ::fmt::format(__VA_ARGS__));                    \
        }                                                                                          \
    } while (false)

#define DDLogWithContext(sync, lvl, flg, ctx, ...) TARVO_LOG_MAYBE(sync, lvl, flg, ctx, __VA_ARGS__)

#define DDLogError(lvl, ...)                                                                       \
    TARVO_LOG_MAYBE(true, lvl, ::tarvo::logging::LOG_FLAG_ERROR,                                   \
                    ::tarvo::logging::kTarvoLogContext, __VA_ARGS__)
#define DDLogWarn(lvl, ...)                                                                        \
    TARVO_LOG_MAYBE(false, lvl, ::tarvo::logging::LOG_FLAG_WARN,                                   \
                    ::tarvo::logging::kTarvoLogContext, __VA_ARGS__)
#define DDLogInfo(lvl, ...)                                                                        \
    TARVO_LOG_MAYBE(false, lvl, ::tarvo::logging::LOG_FLAG_INFO,                                   \
                    ::tarvo::logging::kTarvoLogContext, __VA_ARGS__)
#define DDLogVerbose(lvl, ...)                                                                     \
    TARVO_LOG_MAYBE(false, lvl, ::tarvo::logging::LOG_FLAG_VERBOSE,                                \
                    ::tarvo::logging::kTarvoLogContext, __VA_ARGS__)
