#pragma once

#include <fmt/format.h>

#include "logging/DDLogMacros.h"

// Warnings of the request cycle: asynchronous, context 80, prefixed with
// the module name and the connection's address. `format` must be a literal.
#define HTTP_CONNECTION_WARN(connection, format, ...)                                              \
    DDLogWarn(::tarvo::logging::LOG_LEVEL_WARN, "HTTPConnection[{}]: " format,                     \
              ::fmt::ptr(&(connection)) __VA_OPT__(, ) __VA_ARGS__)
