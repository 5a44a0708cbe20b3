#pragma once

#include <string_view>

namespace tarvo::support {

// One-line front end of the shared logger: each call logs a finished message
// with no caller at the level its name says.
class TRLog {
public:
    static void always(std::string_view message);
    static void error(std::string_view message);
    static void warning(std::string_view message);
    static void info(std::string_view message);
    static void debug(std::string_view message);
};

} // namespace tarvo::support
