#pragma once

namespace tarvo::tool {

class ToolContext;

namespace handlers {
// "set NTLMv1 on": forces the system's NTLMv1 setting on through `defaults`,
// remembering in the marker key that we did; YES when it is (or was) on.
bool setNtlmV1On(ToolContext& context);
// "set NTLMv1 off": undoes only what "set NTLMv1 on" did.
bool setNtlmV1Off(ToolContext& context);
} // namespace handlers

} // namespace tarvo::tool
