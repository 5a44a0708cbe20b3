#pragma once

#include <filesystem>
#include <memory>

#include "tool/sharing/ShareRecordStore.h"

namespace tarvo::tool {

class CommandRunner;

// Share-point records as Samba's usershares: one file per share in the
// folder that smb.conf names as "usershare path", named after the share in
// lower case, holding "#VERSION 2" and the lines path=, comment=,
// usershare_acl=, guest_ok= and sharename=. smbd lists them without a
// restart, but only when the folder is owned by root with mode 1770.
class UsershareStore : public ShareRecordStore {
public:
    explicit UsershareStore(std::filesystem::path folder);

    // The machine's store: the folder that testparm reports as "usershare
    // path" for the smb.conf under the system root.
    static ShareRecordStoreOpener machineStore(CommandRunner& runner);

    // The "usershare path" of `smbConf`, asked of testparm.
    static Result<std::filesystem::path> usersharePath(CommandRunner& runner,
                                                       const std::filesystem::path& smbConf);

    // Why smbd would ignore `folder` (not root's, not mode 1770, or a folder
    // above it that cannot be searched), or nothing.
    static std::optional<std::string> folderProblem(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }

    Result<std::optional<ShareRecord>> fetch(const std::string& name) override;
    Result<std::vector<ShareRecord>> queryAll() override;
    // Creates the folder (root-owned, 1770) when it is missing.
    Result<void> save(const ShareRecord& record) override;
    Result<void> remove(const std::string& name) override;
    Result<void> synchronize() override;

private:
    std::filesystem::path fileFor(const std::string& name) const;

    std::filesystem::path folder_;
};

} // namespace tarvo::tool
