// The share login account end to end: tarvo-admin runs the real shareTool,
// which changes the user database under a temporary root.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/platform/directory/DirectoryUsers.h"
#include "tests/support/TestProcess.h"
#include "tool/TMShareLogin.h"

namespace tarvo::tool {
namespace {

namespace t = tarvo::testing;
using directory::LocalDirectory;

const t::TempHome home; // for log files of this process

struct AdminRun {
    int status = -1;
    std::string out;
};

// The helper starts the built tarvo-admin with one command argument. Stdout and stderr go to files
// in a fresh directory that also serves as HOME and TMPDIR. The status stays -1 when the process
// fails to start, cannot be waited on, or ends by a signal instead of exiting.
AdminRun runAdmin(const std::string& command) {
    t::TempDir dir; // a fresh home, as a new user has
    t::ProcessOptions options;
    options.socketStdio = false;
    options.stdoutPath = dir / "stdout.txt";
    options.stderrPath = dir / "stderr.txt";
    options.environment = {"HOME=" + dir.path().string(), "TMPDIR=" + dir.path().string()};
    auto process =
        t::TestProcess::start({t::builtProgram("tarvo-admin").string(), command}, options);
    AdminRun run;
    auto status = process ? process->wait() : std::nullopt;
    run.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    run.out = t::readFile(options.stdoutPath);
    return run;
}

// The record that tarvo-admin printed after the verdict line.
std::shared_ptr<TMShareLogin> printedLogin(const AdminRun& run) {
    // The first line is the verdict. The rest, with trailing newlines stripped, is parsed as the
    // record, and output with no newline at all yields null.
    auto start = run.out.find('\n');
    if (start == std::string::npos) {
        return nullptr;
    }
    auto text = run.out.substr(start + 1);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return TMShareLogin::infoFromString(text);
}

TEST(ShareLoginAdmin, GetLoginInfoCreatesTheAccountOnceAndDeleteRemovesIt) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    test::DirectoryRoot root;
    std::filesystem::create_directories(root.root().resolve("/Users/Shared"));
    root.addUser("TarvoDMSOwner", 501);

    // The first run creates the account. Its printed record must carry the name and a 20-character
    // password that the database accepts.
    auto first = runAdmin("get login info");
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_TRUE(first.out.starts_with("tool result ok\n"));
    auto login = printedLogin(first);
    ASSERT_TRUE(login) << first.out;
    EXPECT_EQ(login->loginName(), "TarvoDMS");
    ASSERT_EQ(login->password()->size(), 20u);

    auto account = root.user("TarvoDMS");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->uid, 301u);
    EXPECT_EQ(account->gid, 301u);
    EXPECT_EQ(account->home, "/dev/null");
    EXPECT_EQ(account->shell, "/usr/bin/false");
    EXPECT_EQ(account->comment, "Tarvo Audiants connect to this computer using this login");
    EXPECT_TRUE(root.directory().checkPassword("TarvoDMS", *login->password()));

    // Two more runs must print identical output, which shows the account and password are reused
    // rather than remade; the database then holds just the owner and this account.
    for (int i = 0; i < 2; ++i) {
        auto later = runAdmin("get login info");
        EXPECT_EQ(later.out, first.out);
    }
    EXPECT_TRUE(root.directory().checkPassword("TarvoDMS", *login->password()));
    auto users = root.directory().users();
    ASSERT_TRUE(users);
    EXPECT_EQ(users->size(), 2u) << "one account, made once";

    auto shadowHash = LocalDirectory::shadowHashFolder() / account->generatedUID;
    ASSERT_TRUE(std::filesystem::exists(shadowHash));
    ASSERT_TRUE(std::filesystem::exists(LocalDirectory::sambaHashFolder() / "TarvoDMS"));

    // Deleting removes the account, its shadow hash and any .state file beside it, and its samba
    // hash, but leaves the owner account. The verdict is then the only line of output.
    auto deleted = runAdmin("delete Tarvo accounts");
    EXPECT_EQ(deleted.status, 0);
    EXPECT_EQ(deleted.out, "tool result ok\n");
    EXPECT_FALSE(root.user("TarvoDMS"));
    EXPECT_FALSE(std::filesystem::exists(shadowHash));
    EXPECT_FALSE(std::filesystem::exists(shadowHash.string() + ".state"));
    EXPECT_FALSE(std::filesystem::exists(LocalDirectory::sambaHashFolder() / "TarvoDMS"));
    EXPECT_TRUE(root.user("TarvoDMSOwner"));
}

} // namespace
} // namespace tarvo::tool
