#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

#include "platform/foundation/Result.h"

namespace tarvo::tool {

// The freedesktop.org Trash of one user. An item on the file system of the
// user's home folder goes to ~/.local/share/Trash; an item elsewhere goes to
// the ".Trash-<uid>" folder at the top of its own file system, so that an
// item is only ever renamed, never copied. Each trashed item gets
// files/<name> and info/<name>.trashinfo; a name already taken becomes
// "<stem> 2<extension>", "<stem> 3<extension>" and so on.
class TrashCan {
public:
    // The user's Trash; the home folder (and the group, when the user has an
    // entry) comes from the user database under the system root.
    TrashCan(uid_t uid, gid_t gid);

    // Moves the item at `path` into the Trash; answers where it went.
    Result<std::filesystem::path> trash(const std::filesystem::path& path) const;

    // The "Path=" value for an item: its path percent-encoded.
    static std::string encodePath(const std::string& path);

private:
    Result<std::filesystem::path> trashFolderFor(const std::filesystem::path& item, dev_t device,
                                                 std::filesystem::path& top) const;
    bool makeOwnedFolder(const std::filesystem::path& path) const;

    uid_t uid_;
    gid_t gid_;
    std::filesystem::path home_;
};

} // namespace tarvo::tool
