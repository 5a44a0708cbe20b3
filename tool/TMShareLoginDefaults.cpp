// The custom login that the user chose, kept in the running program's user
// defaults, and the client side's way to the tool's login.

#include "platform/foundation/UserDefaults.h"
#include "support/TMAuthorization.h"
#include "support/TRLocalizer.h"
#include "support/ToolCommands.h"
#include "tool/TMShareLogin.h"

namespace tarvo::tool {

namespace {

// Key of the encrypted custom login record, stored as a string.
constexpr std::string_view kCustom = "custom";
// Older keys holding the login name and password in plain text; they are moved into kCustom and
// then removed.
constexpr std::string_view kSharingLogin = "sharingLogin";
constexpr std::string_view kSharingPassword = "sharingPassword";

} // namespace

void TMShareLogin::removeCustomLoginAndPasswordFromUserDefaults() {
    (void)UserDefaults::standard().remove(kCustom);
}

void TMShareLogin::saveCustomLogin(const std::optional<std::string>& login,
                                   const std::optional<std::string>& password) {
    // The record is removed only when both values are absent or empty; a name alone or a password
    // alone is still stored.
    if (login.value_or("").empty() && password.value_or("").empty()) {
        removeCustomLoginAndPasswordFromUserDefaults();
        return;
    }
    TMShareLogin custom(login, password);
    (void)UserDefaults::standard().set(kCustom,
                                       PlistValue::string(custom._stringByEncryptingLogin()));
}

void TMShareLogin::encryptExistingCustomLoginAndPasswordInUserDefaults() {
    auto& defaults = UserDefaults::standard();
    auto password = defaults.string(kSharingPassword);
    // Migration runs only when a plain password is present; a plain login name without one is left
    // where it is.
    if (!password) {
        return;
    }
    saveCustomLogin(defaults.string(kSharingLogin), password);
    // Every change is written to disk at once.
    (void)defaults.remove(kSharingLogin);
    (void)defaults.remove(kSharingPassword);
}

std::shared_ptr<TMShareLogin> TMShareLogin::loginInfoFromUserDefaults() {
    // Migrates any plain credentials first, so a custom login saved under the old keys is found
    // here.
    encryptExistingCustomLoginAndPasswordInUserDefaults();
    auto custom = UserDefaults::standard().string(kCustom);
    // A missing or empty value means no custom login, and a record that cannot be decrypted gives
    // null from infoFromString.
    if (!custom || custom->empty()) {
        return nullptr;
    }
    return infoFromString(custom);
}

std::shared_ptr<TMShareLogin> TMShareLogin::runToolToGetLoginInfo() {
    if (auto custom = loginInfoFromUserDefaults()) {
        return custom;
    }
    auto authorization = support::TMAuthorization::sharedInstance();
    if (!authorization) {
        return nullptr;
    }
    auto prompt = support::TRLocalizer::sharedLocalizer().localizedStringForKey(
        "<EnterAdministratorAccountAndPassword>");
    support::TMAuthorization::Instructions instructions{
        {std::string(support::ToolKeys::kCommand), PlistValue::string("get login info")}};
    std::optional<std::string> output;
    // The privileged tool is asked to run "get login info" after an administrator prompt. Its
    // output text is then parsed by infoFromString like a stored record.
    if (!authorization->resultFromToolWithPrompt(prompt, instructions, &output)) {
        return nullptr;
    }
    return infoFromString(output);
}

} // namespace tarvo::tool
