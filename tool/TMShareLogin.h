#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarvo::tool {

class CommandRunner;

// The credentials of the hidden share login account with which players log
// in: random login names and passwords, the account's creation in the local
// directory, the encrypted cache file that only root can read, the custom
// login in the user defaults, and the server's credentials file.
//
// Operations that may create or check the account run the directory tools
// through `runner`, the tool's command runner.
class TMShareLogin {
public:
    static constexpr std::string_view kLoginNameBase = "TarvoDMS";
    static constexpr int kLoginAttempts = 10;
    static constexpr std::string_view kRealName = "Tarvo";
    static constexpr std::size_t kPasswordLength = 20;

    TMShareLogin() = default;
    TMShareLogin(std::optional<std::string> loginName, std::optional<std::string> password)
        : loginName_(std::move(loginName)), password_(std::move(password)) {}

    const std::optional<std::string>& loginName() const { return loginName_; }
    void setLoginName(std::optional<std::string> name) { loginName_ = std::move(name); }
    const std::optional<std::string>& password() const { return password_; }
    void setPassword(std::optional<std::string> password) { password_ = std::move(password); }

    // The 92 password characters, in the order that picks them by index.
    static std::string_view _passwordCharacters();
    // `count` characters of the alphabet drawn from the OS's random source.
    static std::string _randomPasswordOfLength(std::size_t count);
    // A new login whose account was created (TarvoDMS, TarvoDMS1 ... TarvoDMS9), or null.
    static std::shared_ptr<TMShareLogin> _randomLogin(CommandRunner& runner);
    // Whether the directory tool shows the account's password placeholder;
    // YES when the tool cannot be run. `path` is not used.
    static bool _cachedAccountExistsAsSystemAccount(CommandRunner& runner,
                                                    const std::filesystem::path& path,
                                                    const std::string& name);
    // The cache file's path once the cache and its account are in order
    // (creating, re-creating or upgrading the account), or nothing.
    static std::optional<std::filesystem::path> _pathToCachedTarvoLoginInfo(CommandRunner& runner);

    // The custom login in the running program's user defaults.
    static void removeCustomLoginAndPasswordFromUserDefaults();
    static void saveCustomLogin(const std::optional<std::string>& login,
                                const std::optional<std::string>& password);
    static void encryptExistingCustomLoginAndPasswordInUserDefaults();
    static std::shared_ptr<TMShareLogin> loginInfoFromUserDefaults();

    // Client side: the custom login, else the tool's "get login info" output.
    static std::shared_ptr<TMShareLogin> runToolToGetLoginInfo();

    // A login from the encrypted record text, or null when it is unreadable,
    // its "rev" is not 1 or its name is empty.
    static std::shared_ptr<TMShareLogin> infoFromString(const std::optional<std::string>& text);
    static std::shared_ptr<TMShareLogin> infoFromPath(const std::filesystem::path& path);

    // The name of the account in use: the custom login's, else the cached
    // account's (created when needed); nothing when there is neither.
    static std::optional<std::string> savedLoginName(CommandRunner& runner);
    // Whether the cache (and its account) is in order; `data`, when given,
    // receives the cache file's bytes (nothing if unreadable).
    static bool haveSavedTarvoLoginInfo(CommandRunner& runner,
                                        std::optional<std::vector<std::uint8_t>>* data = nullptr);
    // Copies the cache file to `path`, keeping the destination's attributes.
    static bool saveTarvoLoginInfoToPath(CommandRunner& runner,
                                         const std::optional<std::filesystem::path>& path);
    // Writes the server's credentials file: `name` with a new random password
    // of its own (not the account's).
    static bool saveRandomPasswordInfoToPath(const std::filesystem::path& path,
                                             const std::string& name);

    // Creates the account for loginName and password in the local directory.
    bool create(CommandRunner& runner) const;
    // Whether the account's authentication authority has the newer hash types.
    bool _passwordIsGoodFor10_7() const;
    // Switches the account to the newer hash types and sets its password again.
    void _upgradeTo10_7_OrLater(CommandRunner& runner) const;
    // The encrypted credentials record (hex text).
    std::string _stringByEncryptingLogin() const;
    // Writes the encrypted record atomically with `mode`, which the file has
    // from its first byte (the cache is written 0600).
    bool _saveEncryptedToPath(const std::filesystem::path& path, mode_t mode = 0644) const;

private:
    std::optional<std::string> loginName_;
    std::optional<std::string> password_;
};

} // namespace tarvo::tool
