#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarvo::support {

// The user's preferred languages in order: the entries of LANGUAGE (a colon
// separated list), then the locale that sets the messages' language (LC_ALL,
// else LC_MESSAGES, else LANG). "C" and "POSIX" name no language.
// `lookup` reads one environment variable (null when unset).
std::vector<std::string> preferredLanguages(const std::function<const char*(const char*)>& lookup);

// The same, from this process's environment.
std::vector<std::string> preferredLanguagesFromEnvironment();

} // namespace tarvo::support
