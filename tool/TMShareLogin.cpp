/*
 * Keeps the hidden share account's credentials. It draws random passwords from a 92-character
 * alphabet, creates the local account under the first name the directory accepts, and stores name
 * and password as an encrypted, hex-encoded key/value record with rev 1.
 * _pathToCachedTarvoLoginInfo is the hub: it reads the cache file, confirms or re-creates its
 * account, upgrades the account's hash types when needed, or else makes a new login and writes the
 * cache 0600. savedLoginName, haveSavedTarvoLoginInfo and saveTarvoLoginInfoToPath all go through
 * it first, so each may create an account as a side effect.
 */
#include "tool/TMShareLogin.h"

#include <cerrno>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/Encryption.h"
#include "platform/directory/LocalDirectory.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/StringsFile.h"
#include "support/TRLogger.h"
#include "tool/CommandRunner.h"
#include "tool/TMDirectoryServices.h"
#include "tool/TMFileSystemUtils.h"

namespace tarvo::tool {

namespace {

using support::TRLogger;

// Each password character is picked from this alphabet by index, so its size, checked below, is
// the bound handed to randomIndex.
constexpr std::string_view kAlphabet = "\"\\1234567890!@#$%^&*()-_=+[{]}|;:',<.>/?"
                                       "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";
static_assert(kAlphabet.size() == 92);

// Size limit passed to every cache-file read here, in infoFromPath and when the cache bytes are
// returned or copied elsewhere.
constexpr std::size_t kMaxCacheFile = 64 * 1024;

void log(int level, const std::string& message) {
    // Sends each message of this file to the shared logger with no additional object.
    TRLogger::sharedLogger().logWithAdditional(nullptr, level, message);
}

// A uniformly drawn index below `bound`, from the OS's cryptographic random
// source; values above the largest multiple of `bound` are drawn again.
std::size_t randomIndex(std::size_t bound) {
    // This is the largest multiple of bound that fits in 32 bits, and bound must be nonzero. For
    // bound 92, UINT32_MAX % 92 is 11, so limit is 4294967284 and each of the 92 residues comes
    // from exactly 46684427 accepted values.
    const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % static_cast<std::uint32_t>(bound));
    while (true) {
        std::uint32_t value = 0;
        ssize_t got = getrandom(&value, sizeof value, 0);
        // A short read, or a value at or above limit, falls through and loops to draw again. That
        // rejection is what keeps value % bound uniform.
        if (got == static_cast<ssize_t>(sizeof value) && value < limit) {
            return value % bound;
        }
        // EINTR and short reads retry, while any other getrandom failure ends the process.
        if (got < 0 && errno != EINTR) {
            // Without a random source no password may be made at all.
            std::abort();
        }
    }
}

std::string loginNameForAttempt(int attempt) {
    std::string name(TMShareLogin::kLoginNameBase);
    // Attempt 0 gives the bare base name TarvoDMS, and attempt 3 gives TarvoDMS3.
    return attempt == 0 ? name : name + std::to_string(attempt);
}

std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) {
        // Joins arguments with single spaces and no quoting, so {"a","b"} gives "a b". It is used
        // only for log lines.
        line += (line.empty() ? "" : " ") + arg;
    }
    return line;
}

} // namespace

std::string_view TMShareLogin::_passwordCharacters() {
    return kAlphabet;
}

// Each character is an independent uniform draw, so a kPasswordLength (20) password has 92^20
// possible values.
std::string TMShareLogin::_randomPasswordOfLength(std::size_t count) {
    std::string password;
    password.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        password.push_back(kAlphabet[randomIndex(kAlphabet.size())]);
    }
    return password;
}

std::shared_ptr<TMShareLogin> TMShareLogin::_randomLogin(CommandRunner& runner) {
    auto login = std::make_shared<TMShareLogin>();
    // One password is drawn up front and kept across all attempts; only the login name changes
    // between tries.
    login->setPassword(_randomPasswordOfLength(kPasswordLength));
    // Tries up to kLoginAttempts names in order and stops at the first one whose account is
    // created. If every attempt fails it returns null, and the caller writes no cache.
    for (int attempt = 0; attempt < kLoginAttempts; ++attempt) {
        login->setLoginName(loginNameForAttempt(attempt));
        if (login->create(runner)) {
            log(TRLogger::kDebug, "create worked: " + *login->loginName());
            return login;
        }
        log(TRLogger::kDebug, "create failed: " + *login->loginName());
    }
    return nullptr;
}

bool TMShareLogin::create(CommandRunner& runner) const {
    // Fails without trying when the directory services helper cannot be set up. An unset name or
    // password is passed on as an empty string.
    auto directory = TMDirectoryServices::create(runner);
    if (!directory) {
        return false;
    }
    return directory->createUserNamed(kRealName, loginName_.value_or(""), password_.value_or(""));
}

bool TMShareLogin::_cachedAccountExistsAsSystemAccount(CommandRunner& runner,
                                                       const std::filesystem::path&,
                                                       const std::string& name) {
    // Runs dscl to read the user's Password attribute; only the first line of its output is then
    // checked for eight asterisks.
    auto outcome = runner.run({"dscl", ".", "-read", "/Users/" + name, "Password"});
    if (!outcome) {
        log(TRLogger::kDebug, "couldn't do 'dscl' to check upgrading");
        // When dscl cannot run, the account is assumed to exist, so the cached login is kept
        // rather than re-created.
        return true;
    }
    // If there is no newline, find returns npos and substr takes the whole output.
    std::string firstLine = outcome->output.substr(0, outcome->output.find('\n'));
    if (firstLine.find("********") != std::string::npos) {
        log(TRLogger::kDebug, "account \"" + name + "\" exists as a system account");
        return true;
    }
    log(TRLogger::kDebug, "account \"" + name + "\" does not exist as a system account");
    return false;
}

std::optional<std::filesystem::path>
TMShareLogin::_pathToCachedTarvoLoginInfo(CommandRunner& runner) {
    auto path = TMFileSystemUtils::shareLoginCachePath();
    if (!path) {
        return std::nullopt;
    }
    std::error_code ec;
    // An error from exists is treated like a missing file and leads to a new login below.
    if (std::filesystem::exists(*path, ec)) {
        if (auto cached = infoFromPath(*path)) {
            // The cached login is usable when its account is already there or can be created again
            // with the cached name and password. The || skips create when the first check passes.
            bool usable =
                _cachedAccountExistsAsSystemAccount(runner, *path, *cached->loginName()) ||
                cached->create(runner);
            if (usable) {
                // The file is read a second time, and the account is upgraded only when its hash
                // types are not yet the newer ones. The path is returned whether or not that
                // upgrade works.
                if (auto again = infoFromPath(*path); again && !again->_passwordIsGoodFor10_7()) {
                    again->_upgradeTo10_7_OrLater(runner);
                }
                return path;
            }
        }
    }
    // Reached when there is no cache, when it cannot be read or decrypted, or when its account
    // neither exists nor can be made. The new login then overwrites the cache file.
    auto login = _randomLogin(runner);
    if (!login || !login->_saveEncryptedToPath(*path, 0600)) {
        return std::nullopt;
    }
    ::chmod(path->c_str(), 0600);
    return path;
}

bool TMShareLogin::_passwordIsGoodFor10_7() const {
    auto directory = directory::LocalDirectory::open();
    // A missing local directory or an unset login name counts as not good, which makes the caller
    // run the upgrade.
    if (!directory || !loginName_) {
        return false;
    }
    auto user = directory->user(*loginName_);
    // Both a failed lookup and a lookup that finds no such user count as not good.
    if (!user || !*user) {
        return false;
    }
    bool good = false;
    for (const auto& value : (*user)->authenticationAuthority) {
        // Any value with the old three-type set decides at once. For example, {"SALTED-SHA512
        // SMB-NT", "<SALTED_SHA1,SMB-NT,SMB-LAN_MANAGER>"} gives false even though the first value
        // alone would pass.
        if (value.find("<SALTED_SHA1,SMB-NT,SMB-LAN_MANAGER>") != std::string::npos) {
            return false;
        }
        // Only a single value naming both SALTED-SHA512 and SMB-NT makes the account good; the two
        // spread over different values are not enough.
        if (value.find("SALTED-SHA512") != std::string::npos &&
            value.find("SMB-NT") != std::string::npos) {
            good = true;
        }
    }
    return good;
}

void TMShareLogin::_upgradeTo10_7_OrLater(CommandRunner& runner) const {
    const std::string name = loginName_.value_or("");
    log(TRLogger::kInfo, "10.7 " + name + " account upgrade: starting");
    struct Step {
        const char* type;
        const char* state;
        bool stopsOnFailure;
    };
    // The old hash types are turned off first, then the new ones on, then LAN Manager off. A
    // failed "off" step is logged and passed over, but a failed "on" step ends the upgrade before
    // the password is set again.
    constexpr Step kSteps[] = {
        {"SALTED_SHA1", "off", false},     {"SMB-NT", "off", false},
        {"SALTED-SHA512", "on", true},     {"SMB-NT", "on", true},
        {"SMB-LAN-MANAGER", "off", false},
    };
    for (const auto& step : kSteps) {
        std::vector<std::string> argv = {"pwpolicy",      "-u",      name,
                                         "-sethashtypes", step.type, step.state};
        auto outcome = runner.run(argv);
        if (!outcome || outcome->status != 0) {
            // The name is quoted only in the logged command line, after the command has already
            // run.
            argv[2] = "\"" + name + "\"";
            log(TRLogger::kInfo, "error running " + commandLine(argv));
            if (step.stopsOnFailure) {
                return;
            }
        }
    }
    // Sets the password again once the new hash types are on. Without a directory helper this step
    // is skipped, yet completion is still logged.
    if (auto directory = TMDirectoryServices::create(runner)) {
        directory->setTenSevenPassword(password_.value_or(""), name);
    }
    log(TRLogger::kInfo, "10.7 account upgrade: completed OK");
}

std::string TMShareLogin::_stringByEncryptingLogin() const {
    // rev is always written, but pass is written only together with name. A login without a name
    // therefore yields a record that infoFromString rejects.
    StringsFile::Entries entries{{"rev", "1"}};
    if (loginName_) {
        entries.emplace("name", *loginName_);
        if (password_) {
            entries.emplace("pass", *password_);
        }
    }
    return encryption::hexStringByEncryptingWithBlowfish(StringsFile::encode(entries));
}

bool TMShareLogin::_saveEncryptedToPath(const std::filesystem::path& path, mode_t mode) const {
    std::string text = _stringByEncryptingLogin();
    return Files::writeAtomically(
               path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
               mode)
        .ok();
}

std::shared_ptr<TMShareLogin> TMShareLogin::infoFromString(const std::optional<std::string>& text) {
    if (!text) {
        return nullptr;
    }
    // Each failing stage (decryption, parsing, the rev check, the name check) yields null rather
    // than a partial login.
    auto plain = encryption::stringByDecryptingHexStringWithBlowfish(*text);
    if (!plain) {
        return nullptr;
    }
    auto entries = StringsFile::parse(*plain);
    if (!entries) {
        return nullptr;
    }
    auto rev = entries->find("rev");
    // rev is read with strtol, so only its leading digits count: "1" and "01" pass, while "2" or a
    // missing rev fail.
    if (rev == entries->end() || std::strtol(rev->second.c_str(), nullptr, 10) != 1) {
        return nullptr;
    }
    auto name = entries->find("name");
    auto pass = entries->find("pass");
    if (name == entries->end() || name->second.empty()) {
        return nullptr;
    }
    // A missing pass entry gives a login with no password, while an empty pass entry gives an
    // empty password.
    return std::make_shared<TMShareLogin>(
        name->second, pass == entries->end() ? std::nullopt : std::optional(pass->second));
}

std::shared_ptr<TMShareLogin> TMShareLogin::infoFromPath(const std::filesystem::path& path) {
    // A failed or refused read gives null before any decryption is tried.
    auto bytes = Files::readAll(path, kMaxCacheFile);
    if (!bytes) {
        return nullptr;
    }
    return infoFromString(std::string(bytes->begin(), bytes->end()));
}

std::optional<std::string> TMShareLogin::savedLoginName(CommandRunner& runner) {
    // A custom login in the user defaults wins when it has a name; the cache is then neither read
    // nor created.
    if (auto custom = loginInfoFromUserDefaults(); custom && custom->loginName()) {
        return custom->loginName();
    }
    std::optional<std::vector<std::uint8_t>> data;
    // haveSavedTarvoLoginInfo may create the account and the cache first. A cache that cannot be
    // read back gives no name.
    if (!haveSavedTarvoLoginInfo(runner, &data) || !data) {
        return std::nullopt;
    }
    auto login = infoFromString(std::string(data->begin(), data->end()));
    return login ? login->loginName() : std::nullopt;
}

bool TMShareLogin::haveSavedTarvoLoginInfo(CommandRunner& runner,
                                           std::optional<std::vector<std::uint8_t>>* data) {
    auto path = _pathToCachedTarvoLoginInfo(runner);
    if (!path) {
        return false;
    }
    if (data != nullptr) {
        auto bytes = Files::readAll(*path, kMaxCacheFile);
        *data = bytes ? std::optional(std::move(bytes).value()) : std::nullopt;
    }
    return true;
}

bool TMShareLogin::saveTarvoLoginInfoToPath(CommandRunner& runner,
                                            const std::optional<std::filesystem::path>& path) {
    // The cache is checked and made when needed before anything else. With no destination path
    // that is all that happens, and true is returned.
    auto cache = _pathToCachedTarvoLoginInfo(runner);
    if (!cache) {
        return false;
    }
    if (!path) {
        return true;
    }
    struct stat before {};
    // The destination's mode, owner and group are read before the write so they can be put back
    // afterwards.
    bool existed = ::stat(path->c_str(), &before) == 0;
    auto bytes = Files::readAll(*cache, kMaxCacheFile);
    // A new copy is as private as the cache itself.
    if (!bytes || !Files::writeAtomically(*path, *bytes, existed ? before.st_mode & 07777 : 0600)) {
        return false;
    }
    if (existed) {
        // Restoring owner and group is best effort: a failure is only logged, and the copy still
        // counts as done.
        if (::chown(path->c_str(), before.st_uid, before.st_gid) != 0) {
            log(TRLogger::kDebug, "cannot give " + path->string() + " its owner back");
        }
    }
    return true;
}

bool TMShareLogin::saveRandomPasswordInfoToPath(const std::filesystem::path& path,
                                                const std::string& name) {
    // The password here is a fresh draw, not the account's, and the file is written 0644.
    TMShareLogin login(name, _randomPasswordOfLength(kPasswordLength));
    return login._saveEncryptedToPath(path, 0644);
}

} // namespace tarvo::tool
