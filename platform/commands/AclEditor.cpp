/*
 * Applies an AccessEntry to one path by editing its POSIX ACLs through libacl. change runs lstat
 * on the path, skips symbolic links, and calls edit for the access ACL. For folders with inherit
 * bits it calls edit a second time for the default ACL. edit reads the ACL, finds or creates the
 * named entry, merges or subtracts the bits, recomputes the mask and writes the ACL back.
 * AclHandle owns the acl_t, and because acl_create_entry and acl_calc_mask may replace the
 * pointer, edit re-adopts raw after those calls.
 */
#include "platform/commands/AclEditor.h"

#include <acl/libacl.h>
#include <cerrno>
#include <memory>
#include <sys/acl.h>
#include <sys/stat.h>

namespace tarvo::commands {

namespace {

// Deleter so that an acl_t held in AclHandle is released with acl_free on every return path.
struct AclFree {
    void operator()(void* acl) const { acl_free(acl); }
};
using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// Reads errno when called, so it must be built directly after the call that failed.
Error failure(const std::filesystem::path& path, const char* what) {
    return Error::posix(errno, std::string(what) + " " + path.string());
}

acl_tag_t namedTag(const AccessEntry& entry) {
    return entry.tag == AccessEntry::Tag::User ? ACL_USER : ACL_GROUP;
}

// The entry of `acl` for the entry's user or group, or null.
acl_entry_t findNamed(acl_t acl, const AccessEntry& entry) {
    acl_entry_t current = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &current) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(current, &tag) != 0 || tag != namedTag(entry)) {
            continue;
        }
        // acl_get_qualifier hands back an allocated copy that is freed below; entries without a
        // qualifier are skipped.
        void* qualifier = acl_get_qualifier(current);
        if (qualifier == nullptr) {
            continue;
        }
        unsigned id = entry.tag == AccessEntry::Tag::User ? *static_cast<uid_t*>(qualifier)
                                                          : *static_cast<gid_t*>(qualifier);
        acl_free(qualifier);
        if (id == entry.id) {
            return current;
        }
    }
    return nullptr;
}

// Only the read, write and execute bits are collected; a permset that cannot be read counts as no
// bits.
unsigned bitsOf(acl_entry_t entry) {
    acl_permset_t permset;
    if (acl_get_permset(entry, &permset) != 0) {
        return 0;
    }
    unsigned bits = 0;
    for (acl_perm_t perm : {ACL_READ, ACL_WRITE, ACL_EXECUTE}) {
        if (acl_get_perm(permset, perm) == 1) {
            bits |= perm;
        }
    }
    return bits;
}

bool setBits(acl_entry_t entry, unsigned bits) {
    acl_permset_t permset;
    // The permissions are cleared first, so the entry ends with exactly `bits` rather than a union
    // with its old bits.
    if (acl_get_permset(entry, &permset) != 0 || acl_clear_perms(permset) != 0) {
        return false;
    }
    for (acl_perm_t perm : {ACL_READ, ACL_WRITE, ACL_EXECUTE}) {
        if ((bits & perm) != 0 && acl_add_perm(permset, perm) != 0) {
            return false;
        }
    }
    return acl_set_permset(entry, permset) == 0;
}

bool hasNamedEntries(acl_t acl) {
    acl_entry_t current = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &current) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(current, &tag) == 0 && (tag == ACL_USER || tag == ACL_GROUP)) {
            return true;
        }
    }
    return false;
}

// Reads the ACL of `type`; an empty default ACL starts from the item's mode.
AclHandle read(const std::filesystem::path& path, acl_type_t type, mode_t mode) {
    AclHandle acl(acl_get_file(path.c_str(), type));
    // An empty default ACL lacks the owner, group and other entries, so acl_from_mode supplies
    // them before a named entry is added.
    if (acl && type == ACL_TYPE_DEFAULT && acl_entries(acl.get()) == 0) {
        acl.reset(acl_from_mode(mode));
    }
    return acl;
}

// Merges (`adding`) or takes away `bits` for the entry's user in one ACL.
Result<void> edit(const std::filesystem::path& path, acl_type_t type, mode_t mode,
                  const AccessEntry& entry, unsigned bits, bool adding) {
    AclHandle acl = read(path, type, mode);
    if (!acl) {
        return failure(path, "cannot read the ACL of");
    }
    acl_t raw = acl.get();
    acl_entry_t named = findNamed(raw, entry);
    if (adding) {
        if (named == nullptr) {
            // acl_create_entry may move the ACL and update raw, so the handle is re-pointed at raw
            // on both failure and success; this way the current buffer is the one that gets freed.
            if (acl_create_entry(&raw, &named) != 0 ||
                acl_set_tag_type(named, namedTag(entry)) != 0 ||
                acl_set_qualifier(named, &entry.id) != 0) {
                acl.release();
                acl.reset(raw);
                return failure(path, "cannot add an ACL entry to");
            }
            acl.release();
            acl.reset(raw);
        }
        // Adding merges the bits: an entry holding READ that is given WRITE ends with READ|WRITE.
        if (!setBits(named, bitsOf(named) | bits)) {
            return failure(path, "cannot set the ACL entry of");
        }
    } else {
        if (named == nullptr) {
            return {};
        }
        // Removing subtracts the bits: READ|WRITE minus WRITE leaves READ, while READ minus READ
        // leaves 0 and deletes the entry.
        unsigned left = bitsOf(named) & ~bits;
        if (left == 0 ? acl_delete_entry(raw, named) != 0 : !setBits(named, left)) {
            return failure(path, "cannot change the ACL entry of");
        }
        // Once the last named entry leaves a default ACL, the folder's whole default ACL is
        // deleted instead of being written back with only its base entries.
        if (type == ACL_TYPE_DEFAULT && !hasNamedEntries(raw)) {
            if (acl_delete_def_file(path.c_str()) != 0) {
                return failure(path, "cannot remove the default ACL of");
            }
            return {};
        }
    }
    // The mask must cover the changed named entries; acl_calc_mask may reallocate raw, so the
    // handle adopts it again just below.
    if (acl_calc_mask(&raw) != 0) {
        return failure(path, "cannot compute the ACL mask of");
    }
    acl.release();
    acl.reset(raw);
    if (type == ACL_TYPE_ACCESS && !hasNamedEntries(raw)) {
        // With no named entry left, the mask equals the group bits: drop it
        // so that the item has a plain mode again.
        acl_entry_t current = nullptr;
        for (int which = ACL_FIRST_ENTRY; acl_get_entry(raw, which, &current) == 1;
             which = ACL_NEXT_ENTRY) {
            acl_tag_t tag;
            if (acl_get_tag_type(current, &tag) == 0 && tag == ACL_MASK) {
                acl_delete_entry(raw, current);
                break;
            }
        }
    }
    if (acl_set_file(path.c_str(), type, raw) != 0) {
        return failure(path, "cannot write the ACL of");
    }
    return {};
}

Result<void> change(const std::filesystem::path& path, const AccessEntry& entry, bool adding) {
    struct stat info;
    // lstat is used so that a link is seen as a link and skipped, instead of its target being
    // edited.
    if (lstat(path.c_str(), &info) != 0) {
        return failure(path, "cannot find");
    }
    if (S_ISLNK(info.st_mode)) {
        return {};
    }
    bool isFolder = S_ISDIR(info.st_mode);
    // Items made after "+a" inherited the default entry's bits, so removing
    // takes those away from the access entry too.
    unsigned accessBits = entry.accessBits(isFolder) | (adding ? 0 : entry.defaultBits());
    // For a folder with folderBits EXECUTE, fileBits READ and file_inherit, removal clears
    // EXECUTE|READ from the access entry and READ from the default ACL.
    if (unsigned bits = accessBits; bits != 0) {
        // The access ACL is handled first, and an error there returns before the default ACL is
        // touched.
        if (auto result = edit(path, ACL_TYPE_ACCESS, info.st_mode, entry, bits, adding); !result) {
            return result;
        }
    }
    // Only folders get the default-ACL edit, and only when the entry has inherit bits.
    if (unsigned bits = entry.defaultBits(); isFolder && bits != 0) {
        return edit(path, ACL_TYPE_DEFAULT, info.st_mode, entry, bits, adding);
    }
    return {};
}

} // namespace

Result<void> AclEditor::add(const std::filesystem::path& path, const AccessEntry& entry) {
    return change(path, entry, true);
}

Result<void> AclEditor::remove(const std::filesystem::path& path, const AccessEntry& entry) {
    return change(path, entry, false);
}

} // namespace tarvo::commands
