#pragma once

#include <span>
#include <string>

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/Result.h"

namespace tarvo::client {

// One tarvo-admin request: the instruction dictionary for the tool, and
// whether the command writes an output file worth asking for.
struct AdminRequest {
    PlistValue::Dictionary instructions;
    bool wantsOutput = false;
};

// Reads `COMMAND [KEY=VALUE ...]`. Keys are those the command reads; a list
// key takes one value per occurrence, a boolean key yes/no/true/false/1/0,
// an integer key a number (anything else is passed on as text).
Result<AdminRequest> parseAdminArguments(std::span<const std::string> arguments);

// The usage text: every command in dispatch order with its keys.
std::string adminHelp();

} // namespace tarvo::client
