/*
 * Walks a tree depth-first with recursive_directory_iterator, calling the visitor on the root and
 * then on each entry below it.
 */
#include "platform/foundation/TreeWalk.h"

namespace tarvo {

namespace fs = std::filesystem;

bool walkTree(const fs::path& root, bool recursive,
              const std::function<bool(const fs::path&)>& visit, std::error_code& firstError) {
    bool ok = visit(root);
    std::error_code error;
    // symlink_status keeps a link to a folder from being descended.
    if (!recursive || !fs::is_directory(fs::symlink_status(root, error))) {
        return ok;
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // visit is called before && is applied, so a false answer does not stop later visits.
        ok = visit(it->path()) && ok;
    }
    if (error) {
        if (!firstError) {
            // Only the first error is kept when several walks share firstError.
            firstError = error;
        }
        return false;
    }
    return ok;
}

} // namespace tarvo
