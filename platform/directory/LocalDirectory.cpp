/*
 * Keeps the local user directory. Reads come from the passwd, group and shadow files under the
 * system root, with each user merged with its record file by makeUser. Changes go through the
 * system's account programs via the injected AccountCommand, given --prefix when the root is not
 * "/". Only after an account program succeeds are the record file and, for passwords, the shadow
 * and samba hash files written. Every query rereads the files; the command runner is the only
 * state held.
 */
#include "platform/directory/LocalDirectory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/directory/DirectoryAttributes.h"
#include "platform/directory/HashList.h"
#include "platform/directory/PasswordHash.h"
#include "platform/directory/UserDatabase.h"
#include "platform/directory/UserRecordFile.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::directory {

namespace {

constexpr std::size_t kMaxDatabaseFile = 16 * 1024 * 1024;
// The password value shown for a user whose record sets none.
constexpr std::string_view kPlaceholder = "********";
// A new user with a uid below this becomes a system account.
constexpr uid_t kFirstPersonUid = 1000;

Error directoryError(int code, std::string description) {
    return Error{LocalDirectory::kErrorDomain, code, std::move(description), {}};
}

// True when the system root is anything but "/". In that case open creates missing database files
// and account programs get --prefix.
bool underOwnRoot() {
    return SystemRoot::root() != std::filesystem::path("/");
}

// The options that point the account programs at the root's database.
std::vector<std::string> prefixOptions() {
    if (!underOwnRoot()) {
        return {};
    }
    // Answers, for example, {"--prefix", "/srv/r"}, which runAccountCommand puts right after the
    // program path.
    return {"--prefix", std::filesystem::absolute(SystemRoot::root()).string()};
}

// Unlike in AccountLookup, a file that cannot be read is an error here, not an empty file.
Result<std::string> readDatabase(std::string_view name) {
    auto bytes = Files::readAll(LocalDirectory::databaseFile(name), kMaxDatabaseFile);
    if (!bytes) {
        return bytes.error();
    }
    return std::string(bytes->begin(), bytes->end());
}

// Creates the empty files of a user database that the account programs need.
Result<void> ensureDatabaseFiles() {
    std::error_code ec;
    std::filesystem::create_directories(LocalDirectory::databaseFile("passwd").parent_path(), ec);
    if (ec) {
        return Error::posix(ec.value(), "create the user database folder");
    }
    // passwd and group are readable by everyone; shadow and gshadow only by their owner.
    const std::pair<const char*, mode_t> files[] = {
        {"passwd", 0644}, {"group", 0644}, {"shadow", 0600}, {"gshadow", 0600}};
    for (const auto& [name, mode] : files) {
        auto path = LocalDirectory::databaseFile(name);
        // O_EXCL makes creation fail with EEXIST when the file exists, so existing database files
        // are never truncated or given new modes. Only other errors stop the loop.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            return Error::posix(errno, "create " + path.string());
        }
    }
    return {};
}

// Users made by other means have no record; their generated id follows from
// their uid, so that every user has one.
std::string derivedGeneratedUID(uid_t uid) {
    char text[40];
    // For example, uid 501 gives "00000000-0000-0000-0000-0000000001F5", the uid as 12 uppercase
    // hex digits.
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012X", static_cast<unsigned>(uid));
    return text;
}

DirectoryUser makeUser(const PasswdEntry& entry) {
    DirectoryUser user;
    user.name = entry.name;
    user.uid = entry.uid;
    user.gid = entry.gid;
    // The real name is the GECOS field up to its first comma, or all of it when there is no comma.
    user.realName = entry.gecos.substr(0, entry.gecos.find(','));
    user.home = entry.home;
    user.shell = entry.shell;
    user.generatedUID = derivedGeneratedUID(entry.uid);
    user.passwordPlaceholder = std::string(kPlaceholder);
    // Record values override the defaults derived from passwd. An empty generated id in the record
    // keeps the derived one, and a missing password keeps the placeholder.
    if (auto record = UserRecordFile::read(entry.name)) {
        user.hasRecord = true;
        if (!record->generatedUID.empty()) {
            user.generatedUID = record->generatedUID;
        }
        user.comment = record->comment;
        user.passwordPlaceholder = record->password.value_or(std::string(kPlaceholder));
        user.authenticationAuthority = record->authenticationAuthority;
    }
    return user;
}

// When a name is given more than once, the first value wins.
std::optional<std::string> attribute(const LocalDirectory::Attributes& attributes,
                                     std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Decimal digits only, within the id type's range.
template <typename T> std::optional<T> decimal(const std::optional<std::string>& text) {
    // Signs, spaces and empty text are refused before parsing, so "-1" and "+5" fail. from_chars
    // then refuses a number too large for T.
    if (!text || text->empty() ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    T value{};
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Creates the parent folder, narrows it to 0700, and writes the file atomically as 0600, since
// these files hold password hashes.
Result<void> writePrivate(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        return Error::posix(ec.value(), "create " + path.parent_path().string());
    }
    ::chmod(path.parent_path().c_str(), 0700);
    return Files::writeAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
}

} // namespace

// Under its own root, the four database files are created when missing. On the real root they are
// left alone, but passwd must already be readable; otherwise errno from access becomes the error.
Result<LocalDirectory> LocalDirectory::open(AccountCommand run) {
    if (underOwnRoot()) {
        if (auto made = ensureDatabaseFiles(); !made) {
            return made.error();
        }
    } else if (::access(databaseFile("passwd").c_str(), R_OK) != 0) {
        return Error::posix(errno, "read " + databaseFile("passwd").string());
    }
    return LocalDirectory(std::move(run));
}

std::filesystem::path LocalDirectory::databaseFile(std::string_view name) {
    return SystemRoot::resolve("/etc/" + std::string(name));
}

std::filesystem::path LocalDirectory::recordFile(std::string_view userName) {
    return UserRecordFile::path(userName);
}

std::filesystem::path LocalDirectory::shadowHashFolder() {
    return SystemRoot::resolve("/var/db/shadow/hash");
}

std::filesystem::path LocalDirectory::sambaHashFolder() {
    return SystemRoot::resolve("/var/db/samba/hash");
}

// Each call rereads passwd and every user's record file. A user without a record still appears,
// with derived values.
Result<std::vector<DirectoryUser>> LocalDirectory::users() const {
    auto text = readDatabase("passwd");
    if (!text) {
        return text.error();
    }
    std::vector<DirectoryUser> users;
    for (const auto& entry : UserDatabase::parsePasswd(*text)) {
        users.push_back(makeUser(entry));
    }
    return users;
}

// A linear search over all users. A missing user gives an empty optional, not an error.
Result<std::optional<DirectoryUser>> LocalDirectory::user(std::string_view name) const {
    auto all = users();
    if (!all) {
        return all.error();
    }
    for (auto& user : *all) {
        if (user.name == name) {
            return std::optional<DirectoryUser>(std::move(user));
        }
    }
    return std::optional<DirectoryUser>();
}

// Every user's values are joined in passwd order, so values shared by several users appear more
// than once.
Result<std::vector<std::string>> LocalDirectory::valuesOfAttribute(std::string_view name) const {
    auto all = users();
    if (!all) {
        return all.error();
    }
    std::vector<std::string> values;
    for (const auto& user : *all) {
        auto some = user.values(name);
        values.insert(values.end(), some.begin(), some.end());
    }
    return values;
}

// argv[0] must be the program path. For example, {"/usr/sbin/userdel", "bob"} under root /srv/r
// becomes {"/usr/sbin/userdel", "--prefix", "/srv/r", "bob"}. A program that cannot start returns
// the runner's error; a nonzero status becomes kCommandFailed.
Result<void> LocalDirectory::runAccountCommand(std::vector<std::string> argv) const {
    auto prefix = prefixOptions();
    argv.insert(argv.begin() + 1, prefix.begin(), prefix.end());
    auto status = run_(argv);
    if (!status) {
        return status.error();
    }
    if (*status != 0) {
        return directoryError(kCommandFailed,
                              argv[0] + " ended with status " + std::to_string(*status));
    }
    return {};
}

Result<void> LocalDirectory::createUser(const Attributes& attributes) {
    namespace a = attributes;
    auto name = attribute(attributes, a::kRecordName);
    auto uid = decimal<uid_t>(attribute(attributes, a::kUniqueID));
    auto gid = decimal<gid_t>(attribute(attributes, a::kPrimaryGroupID));
    // The name must be non-empty, contain no '/', and not start with '.' or '-'. The uid and gid
    // must be plain decimal numbers.
    if (!name || name->empty() || name->find('/') != std::string::npos || name->front() == '.' ||
        name->front() == '-' || !uid || !gid) {
        return directoryError(kInvalidAttribute, "a user needs a name, a user id and a group id");
    }
    auto existing = user(*name);
    if (!existing) {
        return existing.error();
    }
    if (*existing) {
        return directoryError(kRecordAlreadyExists, "user " + *name + " exists");
    }
    auto groups = readDatabase("group");
    if (!groups) {
        return groups.error();
    }
    auto groupList = UserDatabase::parseGroup(*groups);
    // A group named after the user is added only when no group already has the gid. needGroup is
    // saved in the record so that deleteUser knows it may remove that group later.
    bool needGroup = std::none_of(groupList.begin(), groupList.end(),
                                  [&](const GroupEntry& group) { return group.gid == *gid; });
    if (needGroup) {
        TARVO_TRY(runAccountCommand({"/usr/sbin/groupadd", "-g", std::to_string(*gid), *name}));
    }
    // -M creates no home folder and -N no per-user group, since the group was settled above. A
    // missing home, shell or real name falls back to /dev/null, /usr/bin/false or empty.
    std::vector<std::string> useradd = {
        "/usr/sbin/useradd",
        "-M",
        "-N",
        "-u",
        std::to_string(*uid),
        "-g",
        std::to_string(*gid),
        "-d",
        attribute(attributes, a::kHomeDirectory).value_or("/dev/null"),
        "-s",
        attribute(attributes, a::kUserShell).value_or("/usr/bin/false"),
        "-c",
        attribute(attributes, a::kRealName).value_or(""),
        *name};
    // --system goes right after the program path; runAccountCommand later puts --prefix in front
    // of it at the same spot.
    if (*uid < kFirstPersonUid) {
        // Hidden accounts are system accounts: no password ageing, no range warning.
        useradd.insert(useradd.begin() + 1, "--system");
    }
    TARVO_TRY(runAccountCommand(std::move(useradd)));
    UserRecord record;
    record.generatedUID = attribute(attributes, a::kGeneratedUID).value_or("");
    record.comment = attribute(attributes, a::kComment);
    record.password = attribute(attributes, a::kPassword);
    // AuthenticationAuthority may appear several times; every value is kept, in order.
    for (const auto& [key, value] : attributes) {
        if (key == a::kAuthenticationAuthority) {
            record.authenticationAuthority.push_back(value);
        }
    }
    record.createdGroup = needGroup;
    return UserRecordFile::write(*name, record);
}

Result<void> LocalDirectory::deleteUser(std::string_view name) {
    auto found = user(name);
    if (!found) {
        return found.error();
    }
    if (!*found) {
        return directoryError(kRecordNotFound, "no user " + std::string(name));
    }
    const DirectoryUser& gone = **found;
    // userdel runs before the group check, so the departing user no longer counts among those
    // using the group.
    TARVO_TRY(runAccountCommand({"/usr/sbin/userdel", gone.name}));
    if (auto record = UserRecordFile::read(name); record && record->createdGroup) {
        auto groups = readDatabase("group");
        auto left = users();
        bool groupInUse = left && std::any_of(left->begin(), left->end(), [&](const auto& user) {
                              return user.gid == gone.gid;
                          });
        // The group is removed only when this directory made it, no remaining user has it as
        // primary group, and it still bears the user's name and gid with no members.
        if (groups && !groupInUse) {
            for (const auto& group : UserDatabase::parseGroup(*groups)) {
                if (group.name == gone.name && group.gid == gone.gid && group.members.empty()) {
                    TARVO_TRY(runAccountCommand({"/usr/sbin/groupdel", gone.name}));
                }
            }
        }
    }
    // The record is removed in every case that reaches this point, whether or not a group was
    // deleted.
    UserRecordFile::remove(name);
    return {};
}

Result<void> LocalDirectory::setPassword(std::string_view name, std::string_view password) {
    auto found = user(name);
    if (!found) {
        return found.error();
    }
    if (!*found) {
        return directoryError(kRecordNotFound, "no user " + std::string(name));
    }
    // The SHA-512 crypt hash is set in shadow through usermod -p, and is also copied into a hash
    // file named by the generated id.
    auto hash = PasswordHash::sha512Crypt(password);
    if (!hash) {
        return hash.error();
    }
    TARVO_TRY(runAccountCommand({"/usr/sbin/usermod", "-p", *hash, std::string(name)}));

    const DirectoryUser& user = **found;
    HashList types = HashList::fromAuthority(user.authenticationAuthority);
    // The generated id becomes a file name, so an id holding '/' or starting with '.' is refused.
    if (user.generatedUID.find('/') != std::string::npos || user.generatedUID.starts_with('.')) {
        return directoryError(kInvalidAttribute, "unusable generated id " + user.generatedUID);
    }
    auto shadowFile = shadowHashFolder() / user.generatedUID;
    TARVO_TRY(writePrivate(shadowFile, *hash + "\n"));
    // The .state file next to the hash file lists the user's hash types, for example
    // "SALTED-SHA512,SMB-NT".
    TARVO_TRY(writePrivate(shadowFile.string() + ".state", types.text() + "\n"));
    // The NT hash file is kept only while SMB-NT is among the types; otherwise any old one is
    // deleted.
    if (types.contains("SMB-NT")) {
        TARVO_TRY(
            writePrivate(sambaHashFolder() / user.name, PasswordHash::ntHash(password) + "\n"));
    } else {
        removeQuietly(sambaHashFolder() / user.name);
    }
    return {};
}

Result<void> LocalDirectory::setHashType(std::string_view name, std::string_view type, bool on) {
    if (!HashList::isKnownType(type)) {
        return directoryError(kInvalidAttribute, "unknown hash type " + std::string(type));
    }
    auto found = user(name);
    if (!found) {
        return found.error();
    }
    if (!*found) {
        return directoryError(kRecordNotFound, "no user " + std::string(name));
    }
    // A user without a record gets a new one carrying the derived generated id, so the id the user
    // already showed stays the same.
    UserRecord record = UserRecordFile::read(name).value_or(UserRecord{});
    if (record.generatedUID.empty()) {
        record.generatedUID = (*found)->generatedUID;
    }
    // Only the record changes here; the .state and samba hash files are written by setPassword.
    HashList::setType(record.authenticationAuthority, type, on);
    return UserRecordFile::write(name, record);
}

// Failing to read shadow, or finding no hash for the user, answers false.
bool LocalDirectory::checkPassword(std::string_view name, std::string_view password) const {
    auto shadow = readDatabase("shadow");
    if (!shadow) {
        return false;
    }
    auto hash = UserDatabase::shadowHash(*shadow, name);
    return hash && PasswordHash::matches(password, *hash);
}

} // namespace tarvo::directory
