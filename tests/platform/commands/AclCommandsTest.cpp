/*
 * Checks the chmod and chflags commands, run through runCommand, on real files in a temporary
 * root. The +a, +a# and -a forms of chmod are checked by reading back, with libacl, the bits of
 * the entry for uid 4242 in access and default ACLs, and other mode forms are expected to reach
 * the system chmod. MusicTree supplies shell-hostile names with 0700 and 0600 modes, so any
 * leftover group or other access shows up. chflags is checked against the Linux immutable
 * attribute wherever the test is able to set it.
 */
#include <acl/libacl.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/platform/commands/CommandTestSupport.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo::commands {
namespace {

namespace fs = std::filesystem;

// The list, search and read rights come out as read plus execute on folders (bits 5) but only read
// on files (bits 4), and the two inherit flags also give folders a default entry.
constexpr const char* kTreeEntry =
    "user:4242 allow list,search,read,file_inherit,directory_inherit";

// The permission bits of the entry for uid 4242 in one ACL of `path`; -1 when none.
int bitsFor4242(const fs::path& path, acl_type_t type) {
    // Walks every entry and converts read, write and execute of the ACL_USER entry whose qualifier
    // is 4242 into 4, 2 and 1; read plus execute gives 5. The result stays -1 when the ACL cannot
    // be read or has no such entry.
    acl_t acl = acl_get_file(path.c_str(), type);
    if (acl == nullptr) {
        return -1;
    }
    int bits = -1;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_get_tag_type(entry, &tag);
        if (tag != ACL_USER) {
            continue;
        }
        auto* uid = static_cast<uid_t*>(acl_get_qualifier(entry));
        if (*uid == 4242) {
            acl_permset_t permset;
            acl_get_permset(entry, &permset);
            bits = (acl_get_perm(permset, ACL_READ) == 1 ? 4 : 0) |
                   (acl_get_perm(permset, ACL_WRITE) == 1 ? 2 : 0) |
                   (acl_get_perm(permset, ACL_EXECUTE) == 1 ? 1 : 0);
        }
        // acl_get_qualifier hands back an allocated copy, so the copy is released for every user
        // entry, whether it matched or not.
        acl_free(uid);
    }
    acl_free(acl);
    return bits;
}

// A 0700 tree whose names a shell would take apart.
struct MusicTree {
    fs::path top;
    fs::path folder;
    fs::path song;
    fs::path nestedSong;
    explicit MusicTree(const fs::path& base) {
        // Dollar signs, quotes, a trailing space, an apostrophe and $(x) would be split or
        // expanded if a path were passed through a shell unquoted.
        top = base / "Ke$ha \"Live\" ";
        folder = top / "sub";
        song = top / "a'b$(x).mp3";
        nestedSong = folder / "s.mp3";
        fs::create_directories(folder);
        std::ofstream(song) << "a";
        std::ofstream(nestedSong) << "b";
        for (const auto& p : {top, folder}) {
            chmod(p.c_str(), 0700);
        }
        for (const auto& p : {song, nestedSong}) {
            chmod(p.c_str(), 0600);
        }
    }
};

TEST(ChmodCommand, AddsAccessAndInheritedEntriesAndRemovesExactlyThem) {
    test::TempRoot root;
    MusicTree tree(root.path());

    auto run = runCommand("chmod", {"-R", "+a", kTreeEntry, tree.top.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(bitsFor4242(tree.top, ACL_TYPE_ACCESS), 5);
    EXPECT_EQ(bitsFor4242(tree.folder, ACL_TYPE_ACCESS), 5);
    EXPECT_EQ(bitsFor4242(tree.song, ACL_TYPE_ACCESS), 4);
    EXPECT_EQ(bitsFor4242(tree.nestedSong, ACL_TYPE_ACCESS), 4);
    EXPECT_EQ(bitsFor4242(tree.folder, ACL_TYPE_DEFAULT), 5);

    // Items made later inherit the default entry (a new file's mode masks its execute bit).
    std::ofstream(tree.folder / "later.mp3") << "c";
    fs::create_directory(tree.folder / "later");
    EXPECT_EQ(bitsFor4242(tree.folder / "later.mp3", ACL_TYPE_ACCESS), 5);
    EXPECT_EQ(bitsFor4242(tree.folder / "later", ACL_TYPE_ACCESS), 5);

    run = runCommand("chmod", {"-R", "-a", kTreeEntry, tree.top.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& item : {tree.top, tree.folder, tree.song, tree.nestedSong,
                             tree.folder / "later.mp3", tree.folder / "later"}) {
        // acl_extended_file gives 0 once only the owner, group and other entries remain, so no
        // mask or default entry may be left behind after removal.
        EXPECT_EQ(acl_extended_file(item.c_str()), 0) << item;
        struct stat info;
        stat(item.c_str(), &info);
        // While an extended ACL is present, the group bits of the mode show its mask; after
        // removal they must be zero again, as in the original 0700 and 0600 modes.
        EXPECT_EQ(info.st_mode & 077, 0u) << item;
    }
    // Removing what is not there is no error.
    EXPECT_EQ(runCommand("chmod", {"-R", "-a", kTreeEntry, tree.top.string()}).status, 0);
}

TEST(ChmodCommand, PositionalFormAddsAndSearchEntryStaysOnOneFolder) {
    test::TempRoot root;
    MusicTree tree(root.path());
    // The index "0" comes before the entry in the +a# form; with -R the entry still reaches the
    // nested file.
    auto run = runCommand("chmod", {"-R", "+a#", "0", kTreeEntry, tree.top.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(bitsFor4242(tree.nestedSong, ACL_TYPE_ACCESS), 4);

    // A search-only entry without inherit flags, applied without -R, gives the folder bits 1 and
    // no default entry, and leaves the folder above untouched.
    run = runCommand("chmod", {"+a", "user:4242 allow search", root.path().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(bitsFor4242(root.path(), ACL_TYPE_ACCESS), 1);
    EXPECT_EQ(bitsFor4242(root.path(), ACL_TYPE_DEFAULT), -1);
    EXPECT_EQ(bitsFor4242(root.path().parent_path(), ACL_TYPE_ACCESS), -1);
}

TEST(ChmodCommand, RefusesEntriesItCannotMapAndMissingFiles) {
    test::TempRoot root;
    MusicTree tree(root.path());
    // Every list here has one defect: a deny rule, an unknown right, an unresolvable user, an
    // unknown tag, an entry without rights, a non-numeric index, or no file operand.
    const std::vector<std::string> rejected[] = {
        {"+a", "user:4242 deny read", tree.song.string()},
        {"+a", "user:4242 allow read,fly", tree.song.string()},
        {"+a", "user:no-such-user allow read", tree.song.string()},
        {"+a", "robot:4242 allow read", tree.song.string()},
        {"+a", "user:4242", tree.song.string()},
        {"+a#", "first", kTreeEntry, tree.song.string()},
        {"+a", kTreeEntry},
    };
    for (const auto& args : rejected) {
        auto run = runCommand("chmod", args);
        // Each rejection ends with status 64 and a message, while a missing file further down ends
        // with status 1.
        EXPECT_EQ(run.status, 64) << args[1];
        EXPECT_FALSE(run.err.empty());
    }
    // The song still has no extended ACL, so no rejected form applied any part of its entry.
    EXPECT_EQ(acl_extended_file(tree.song.c_str()), 0);
    EXPECT_EQ(runCommand("chmod", {"+a", kTreeEntry, (root.path() / "missing").string()}).status,
              1);
}

TEST(ChmodCommand, NamesFromTheUserDatabaseUnderTheRoot) {
    test::TempRoot root;
    // The names resolve through the passwd and group files written under the temp root, so "fan"
    // becomes uid 4242.
    root.write("/etc/passwd", "fan:x:4242:4242::/home/fan:/bin/sh\n");
    root.write("/etc/group", "fans:x:4343:\n");
    MusicTree tree(root.path());
    ASSERT_EQ(runCommand("chmod", {"+a", "user:fan allow read", tree.song.string()}).status, 0);
    EXPECT_EQ(bitsFor4242(tree.song, ACL_TYPE_ACCESS), 4);
    EXPECT_EQ(runCommand("chmod", {"+a", "group:fans allow read", tree.song.string()}).status, 0);
}

TEST(ChmodCommand, OtherFormsGoToTheSystemChmod) {
    test::TempRoot root;
    MusicTree tree(root.path());
    ASSERT_EQ(runCommand("chmod", {"0640", tree.song.string()}).status, 0);
    struct stat info;
    stat(tree.song.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // X adds execute only to folders and to files that already have it, so the 0600 nested song
    // becomes 0644.
    ASSERT_EQ(runCommand("chmod", {"-R", "go+rX", tree.top.string()}).status, 0);
    stat(tree.nestedSong.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_NE(runCommand("chmod", {"0640", (root.path() / "missing").string()}).status, 0);
}

TEST(ChflagsCommand, ClearsTheImmutableAttributeWhereThereIsOne) {
    test::TempRoot root;
    MusicTree tree(root.path());
    int fd = open(tree.nestedSong.c_str(), O_RDONLY);
    int flags = 0;
    // The flag ends up true only if reading the flags and then setting FS_IMMUTABLE_FL both
    // succeed; where either is refused, the test checks only the exit statuses.
    bool immutable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    close(fd);

    auto run = runCommand("chflags", {"-R", "nouchg", tree.top.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    if (immutable) {
        // The flag is gone: the file can be removed again.
        EXPECT_TRUE(fs::remove(tree.nestedSong));
    }
    // Setting uchg is refused with a nonzero status, and so is clearing it on a missing path.
    EXPECT_NE(runCommand("chflags", {"-R", "uchg", tree.top.string()}).status, 0);
    EXPECT_NE(runCommand("chflags", {"-R", "nouchg", (root.path() / "missing").string()}).status,
              0);
}

} // namespace
} // namespace tarvo::commands
