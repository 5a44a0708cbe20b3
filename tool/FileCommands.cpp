/*
 * Carries out the file commands on instruction paths. Each handler reads its keys from the context
 * and performs the operation through the trash, copier, safe-replace or handover helpers. Failures
 * become NO, and reported logs their error at debug level. Copies and replacements are then handed
 * to the tool's real user and group.
 */
#include "tool/FileCommands.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "support/TRLogger.h"
#include "support/ToolCommands.h"
#include "tool/ItemCopier.h"
#include "tool/ItemHandover.h"
#include "tool/SafeReplace.h"
#include "tool/ToolContext.h"
#include "tool/TrashCan.h"

namespace tarvo::tool::handlers {

namespace fs = std::filesystem;

namespace {

bool exists(const fs::path& path) {
    std::error_code error;
    // An error from the status call yields an unknown status, which reads as missing.
    return fs::exists(fs::symlink_status(path, error));
}

// Logs why an operation failed; the verdict carries only NO.
bool reported(const Result<void>& result) {
    if (!result) {
        support::TRLogger::sharedLogger().log(nullptr, support::TRLogger::kDebug,
                                              result.error().toString());
    }
    return static_cast<bool>(result);
}

Result<void> move(const fs::path& source, const fs::path& destination) {
    // RENAME_NOREPLACE makes the rename fail rather than overwrite an existing destination.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // Only EXDEV, a move across file systems, falls back to copying; any other error, including an
    // existing destination, is returned as the failure.
    if (errno != EXDEV) {
        return Error::posix(errno,
                            "cannot move " + source.string() + " to " + destination.string());
    }
    // keepOwners is true so the copy keeps the original owners as a rename would. The source is
    // removed only after the whole copy succeeded, and an error from that removal is ignored.
    auto copied = ItemCopier::copy(source, destination, true);
    if (copied) {
        std::error_code error;
        fs::remove_all(source, error);
    }
    return copied;
}

} // namespace

bool trashFile(ToolContext& context) {
    auto path = context.string(support::ToolKeys::kFilePath);
    if (!path) {
        return false;
    }
    auto trashed = TrashCan(getuid(), getgid()).trash(*path);
    if (!trashed) {
        // The trash error becomes a failed result, so it is logged and answers NO.
        return reported(trashed.error());
    }
    return true;
}

bool removeFile(ToolContext& context) {
    auto path = context.string(support::ToolKeys::kFilePath);
    // A missing item answers NO without anything being logged.
    if (!path || !exists(*path)) {
        return false;
    }
    std::error_code error;
    fs::remove_all(*path, error);
    // The error code of remove_all is turned into a posix error so reported can log it.
    return reported(error ? Result<void>(Error::posix(error.value(), "cannot remove " + *path))
                          : Result<void>());
}

bool copyFile(ToolContext& context) {
    auto source = context.string(support::ToolKeys::kSourcePath);
    auto destination = context.string(support::ToolKeys::kDestinationPath);
    if (!source || !destination) {
        return false;
    }
    if (!reported(ItemCopier::copy(*source, *destination))) {
        return false;
    }
    // Handover runs only after a successful copy, and its own errors do not change the verdict.
    ItemHandover::giveTo(*destination, getuid(), getgid());
    return true;
}

bool moveFile(ToolContext& context) {
    auto source = context.string(support::ToolKeys::kSourcePath);
    auto destination = context.string(support::ToolKeys::kDestinationPath);
    // A missing key answers NO before move is tried.
    return source && destination && reported(move(*source, *destination));
}

bool replaceItem(ToolContext& context) {
    auto destination = context.string(support::ToolKeys::kDestinationPath);
    auto source = context.string(support::ToolKeys::kSourcePath);
    if (!source || !destination) {
        return false;
    }
    // An existing destination is first given to the requesting user, with lchown acting on a link
    // itself; that call's result is ignored.
    if (exists(*destination)) {
        (void)lchown(destination->c_str(), getuid(), getgid());
    }
    if (!reported(SafeReplace::replace(*destination, *source))) {
        return false;
    }
    // The replaced item and everything below it go to the real user, with quarantine removed.
    ItemHandover::giveTo(*destination, getuid(), getgid());
    return true;
}

} // namespace tarvo::tool::handlers
