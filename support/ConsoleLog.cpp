/*
 * Adds a newline, writes the line to standard error with one fwrite, then flushes so it appears at
 * once.
 */
#include "support/ConsoleLog.h"

#include <cstdio>
#include <string>

namespace tarvo::support {

void consoleLog(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace tarvo::support
