/*
 * Walks the tree under root, giving each item to the uid and gid with lchown and stripping its
 * quarantine attribute. The errors of both calls and of the walk are ignored, and the callback
 * answers true for every item.
 */
#include "tool/ItemHandover.h"

#include <sys/xattr.h>
#include <unistd.h>

#include "platform/foundation/TreeWalk.h"

namespace tarvo::tool {

void ItemHandover::giveTo(const std::filesystem::path& root, uid_t uid, gid_t gid) {
    std::error_code ignored;
    walkTree(
        root, true,
        [uid, gid](const std::filesystem::path& item) {
            (void)lchown(item.c_str(), uid, gid);
            removeQuarantine(item);
            return true;
        },
        ignored);
}

bool ItemHandover::removeQuarantine(const std::filesystem::path& path) {
    // lremovexattr acts on a link itself; an item without the attribute makes the call fail, which
    // answers false.
    return lremovexattr(path.c_str(), kQuarantineAttribute) == 0;
}

} // namespace tarvo::tool
