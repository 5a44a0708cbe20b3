#include "tool/NtlmCommands.h"

#include "tool/CommandStatus.h"
#include "tool/TMUtils.h"
#include "tool/ToolContext.h"
#include "tool/sharing/SambaNtlmV1.h"

namespace tarvo::tool::handlers {

namespace {

constexpr const char* kSavedKey = "NTLMv1.old";

// Runs "defaults VERB <the NTLM domain> ARGS...".
int defaults(ToolContext& context, const char* verb, std::initializer_list<const char*> args) {
    std::vector<std::string> argv{"defaults", verb, TMUtils::kNtlmDomain};
    argv.insert(argv.end(), args.begin(), args.end());
    return runStatus(context.runner(), argv);
}

// The preference takes effect on Samba. Its own failures (no smb.conf, a
// refused save) are logged there and leave the preference's verdict alone,
// so that a machine without Samba still keeps the preference.
void applyToSamba(bool on, ToolContext& context) {
    (void)SambaNtlmV1::apply(on, context.runner());
}

} // namespace

bool setNtlmV1On(ToolContext& context) {
    if (!TMUtils::isNtlmV1ForcedOn()) {
        defaults(context, "rename", {TMUtils::kNtlmV1Key, kSavedKey});
        int status = defaults(context, "write", {TMUtils::kNtlmV1MarkerKey, "-bool", "true"});
        if (status == 0) {
            status = defaults(context, "write", {TMUtils::kNtlmV1Key, "-bool", "true"});
        }
        if (status != 0) {
            return false;
        }
    }
    applyToSamba(true, context);
    return true;
}

bool setNtlmV1Off(ToolContext& context) {
    if (!TMUtils::didTarvoSetNtlmV1()) {
        applyToSamba(false, context);
        return true;
    }
    if (defaults(context, "delete", {TMUtils::kNtlmV1Key}) != 0 ||
        defaults(context, "delete", {TMUtils::kNtlmV1MarkerKey}) != 0) {
        return false;
    }
    defaults(context, "rename", {kSavedKey, TMUtils::kNtlmV1Key});
    applyToSamba(false, context);
    return true;
}

} // namespace tarvo::tool::handlers
