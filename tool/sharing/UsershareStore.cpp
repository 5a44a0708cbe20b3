/*
 * Keeps share records as files in one usershare folder. The opener from machineStore asks testparm
 * (through SambaParameter) for the folder, warns when smbd would ignore it, and builds a store
 * over it. fetch, queryAll, save, remove and synchronize then work on files named by
 * UsershareFile::fileName, and the named operations check the name with isValidName before
 * building a path from it. save creates a missing folder with mode 1770 and replaces files
 * atomically, and synchronize fsyncs the folder so that created and deleted entries reach the
 * disk.
 */
#include "tool/sharing/UsershareStore.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/SystemRoot.h"
#include "support/TRLogger.h"
#include "tool/CommandRunner.h"
#include "tool/sharing/SambaParameter.h"
#include "tool/sharing/SharingErrors.h"
#include "tool/sharing/UsershareFile.h"

namespace tarvo::tool {

namespace {

// The size limit passed to every file read.
constexpr std::size_t kMaximumFileSize = 64 * 1024;
// Sticky bit, plus read, write and search for owner and group and nothing for others.
constexpr mode_t kFolderMode = 01770;

// Each field is written as a single key=value line, so a CR or LF in a value would begin another
// line of the file.
bool hasLineBreak(const std::optional<std::string>& value) {
    return value && value->find_first_of("\r\n") != std::string::npos;
}

} // namespace

UsershareStore::UsershareStore(std::filesystem::path folder) : folder_(std::move(folder)) {
}

Result<std::filesystem::path> UsershareStore::usersharePath(CommandRunner& runner,
                                                            const std::filesystem::path& smbConf) {
    auto value = SambaParameter::read(runner, "usershare path", smbConf.string());
    if (!value) {
        // Errors in SambaParameter's own domain become share-store errors with the same
        // description, and any other error passes through unchanged.
        return value.error().domain == SambaParameter::kErrorDomain
                   ? SharingErrors::shareStore(value.error().description)
                   : value.error();
    }
    // An unset parameter and a value that does not start with '/' both count as no usershare path.
    if (!*value || value->value().front() != '/') {
        return SharingErrors::shareStore("no usershare path in " + smbConf.string());
    }
    return std::filesystem::path(value->value());
}

ShareRecordStoreOpener UsershareStore::machineStore(CommandRunner& runner) {
    // The lambda holds `runner` by reference, so the runner must outlive the opener. Each call
    // runs testparm again.
    return [&runner]() -> Result<std::shared_ptr<ShareRecordStore>> {
        auto folder = usersharePath(runner, SystemRoot::resolve("/etc/samba/smb.conf"));
        if (!folder) {
            return folder.error();
        }
        // A folder problem is only logged, and the store is still returned.
        if (auto problem = folderProblem(*folder)) {
            support::TRLogger::sharedLogger().logWithAdditional(
                nullptr, support::TRLogger::kWarning, "smbd ignores its usershares: " + *problem);
        }
        return std::shared_ptr<ShareRecordStore>(std::make_shared<UsershareStore>(*folder));
    };
}

std::optional<std::string> UsershareStore::folderProblem(const std::filesystem::path& folder) {
    struct stat info {};
    // A folder that cannot be stat'ed, for example a missing one, is not reported, because save
    // creates it.
    if (::stat(folder.c_str(), &info) != 0) {
        return std::nullopt; // made as smbd wants it by the first save
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != 0 || (info.st_mode & 07777) != kFolderMode) {
        return folder.string() + " is not a folder owned by root with mode 1770";
    }
    // Every folder above must have the others-execute bit. For "/var/lib/samba/usershares" this
    // checks /var/lib/samba, /var/lib, /var and then "/", where the break stops the loop because
    // the parent of "/" is "/" again.
    for (auto above = folder.parent_path(); !above.empty(); above = above.parent_path()) {
        if (::stat(above.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return above.string() + " cannot be searched by everyone";
        }
        if (above == above.root_path()) {
            break;
        }
    }
    return std::nullopt;
}

std::filesystem::path UsershareStore::fileFor(const std::string& name) const {
    return folder_ / UsershareFile::fileName(name);
}

Result<std::optional<ShareRecord>> UsershareStore::fetch(const std::string& name) {
    // An invalid name reads as no record, not as an error.
    if (!UsershareFile::isValidName(name)) {
        return std::optional<ShareRecord>();
    }
    auto bytes = Files::readAll(fileFor(name), kMaximumFileSize);
    if (!bytes) {
        // A missing file also means no record, while any other read failure is returned as an
        // error.
        if (bytes.error().code == ENOENT) {
            return std::optional<ShareRecord>();
        }
        return bytes.error();
    }
    std::string text(bytes->begin(), bytes->end());
    // Text that is not a usershare file parses to nothing, which again reads as no record.
    return UsershareFile::parse(text, UsershareFile::fileName(name));
}

Result<std::vector<ShareRecord>> UsershareStore::queryAll() {
    std::vector<ShareRecord> records;
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder_, ec);
    if (ec) {
        // A missing folder means no records.
        if (ec == std::errc::no_such_file_or_directory) {
            return records;
        }
        return Error::posix(ec.value(), "list " + folder_.string());
    }
    // Files that cannot be read or parsed are skipped without an error.
    for (const auto& entry : entries) {
        const std::string fileName = entry.path().filename().string();
        // Samba reads only files whose name is a valid share name in lower case.
        if (!entry.is_regular_file(ec) || !UsershareFile::isValidName(fileName) ||
            UsershareFile::fileName(fileName) != fileName) {
            continue;
        }
        auto bytes = Files::readAll(entry.path(), kMaximumFileSize);
        if (!bytes) {
            continue;
        }
        std::string text(bytes->begin(), bytes->end());
        if (auto record = UsershareFile::parse(text, fileName)) {
            records.push_back(std::move(*record));
        }
    }
    // Sorting by name makes the order independent of the directory's order. The name may come from
    // a sharename= line, so it can differ from the file name.
    std::sort(records.begin(), records.end(),
              [](const ShareRecord& a, const ShareRecord& b) { return a.name < b.name; });
    return records;
}

Result<void> UsershareStore::save(const ShareRecord& record) {
    if (!UsershareFile::isValidName(record.name) || hasLineBreak(record.path) ||
        hasLineBreak(record.comment)) {
        return SharingErrors::shareStore("not a valid usershare: " + record.name);
    }
    std::error_code ec;
    // If exists itself fails, it returns false, and mkdir is attempted.
    if (!std::filesystem::exists(folder_, ec)) {
        // EEXIST is accepted when the folder appeared between the check and mkdir, and chmod still
        // runs on it.
        if (::mkdir(folder_.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            return Error::posix(errno, "create " + folder_.string());
        }
        // The mode given to mkdir is narrowed by the umask.
        if (::chmod(folder_.c_str(), kFolderMode) != 0) {
            return Error::posix(errno, "chmod " + folder_.string());
        }
    }
    const std::string text = UsershareFile::format(record);
    // Files are written with mode 0644.
    return Files::writeAtomically(
        fileFor(record.name),
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0644);
}

Result<void> UsershareStore::remove(const std::string& name) {
    if (!UsershareFile::isValidName(name)) {
        return SharingErrors::shareStore("not a valid usershare name: " + name);
    }
    // Removing a share that has no file fails with ENOENT.
    if (::unlink(fileFor(name).c_str()) != 0) {
        return Error::posix(errno, "remove " + fileFor(name).string());
    }
    return {};
}

Result<void> UsershareStore::synchronize() {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Error::posix(errno, "open " + folder_.string());
    }
    const int synced = ::fsync(fd);
    // errno is saved before close, which could overwrite it.
    const int err = errno;
    ::close(fd);
    if (synced != 0) {
        return Error::posix(err, "sync " + folder_.string());
    }
    return {};
}

} // namespace tarvo::tool
