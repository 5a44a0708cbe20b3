/*
 * Checks SystemdUnit, which turns a LaunchdJob and a list of environment pairs into the text of a
 * systemd service unit. It also derives the unit's file name from the job's label and quotes
 * single words for it. The first two tests compare strings. The last one writes a rendered unit
 * into a temporary root and has systemd-analyze verify it, skipping when that program is absent.
 */
#include "platform/commands/SystemdUnit.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/commands/ChildProgram.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo::commands {
namespace {

// Sets a user, keepAlive and runAtLoad, which render turns into the User=, Restart=always and
// [Install] lines that the second test looks for.
LaunchdJob serverJob(std::string program) {
    LaunchdJob job;
    job.label = "com.tarvo.TarvoLibraryServer";
    job.programArguments = {std::move(program)};
    job.userName = "TarvoDMS";
    job.keepAlive = true;
    job.runAtLoad = true;
    return job;
}

TEST(SystemdUnit, QuotesEveryWordSoNothingIsExpandedOrSplit) {
    struct Case {
        std::string word;
        std::string quoted;
    };
    // Each word comes back in double quotes. "$" becomes "$$" and "%" becomes "%%", quotes and
    // backslashes get a backslash, and a newline or control byte becomes a C-style escape; for
    // example "100% ${HOME}" becomes "100%% $${HOME}".
    const Case cases[] = {
        {"/srv/Music", "\"/srv/Music\""},
        {"Ke$ha \"Live\"", "\"Ke$$ha \\\"Live\\\"\""},
        {"100% ${HOME} back\\slash", "\"100%% $${HOME} back\\\\slash\""},
        {"line\nbreak\x01", "\"line\\nbreak\\x01\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemdUnit::quoted(c.word), c.quoted);
    }
    // With true as the second argument, "$" is left alone while "%" is still doubled.
    EXPECT_EQ(SystemdUnit::quoted("/srv/Ke$ha 100%/server", true), "\"/srv/Ke$ha 100%%/server\"");
}

TEST(SystemdUnit, StandsForTheJob) {
    auto job = serverJob("/Library/Application Support/Tarvo/TarvoLibraryServer");
    // value() takes for granted that rendering succeeds. The environment pair is written as a
    // single quoted "NAME=value" word.
    const std::string unit = SystemdUnit::render(job, {{"TARVO_PORT", "4000"}}).value();
    EXPECT_EQ(SystemdUnit::unitName(job), "com.tarvo.TarvoLibraryServer.service");
    // Each expected line carries newlines on both sides, so it must match a whole line of the
    // unit.
    for (const char* line :
         {"\nExecStart=\"/Library/Application Support/Tarvo/TarvoLibraryServer\"\n",
          "\nUser=TarvoDMS\n", "\nRestart=always\n", "\nStartLimitIntervalSec=0\n",
          "\nEnvironment=\"TARVO_PORT=4000\"\n", "\n[Install]\nWantedBy=multi-user.target\n"}) {
        EXPECT_NE(unit.find(line), std::string::npos) << line << " in\n" << unit;
    }

    // Without a user, keepAlive or runAtLoad, and with no environment pairs, none of the four
    // optional lines below may appear.
    job.userName.reset();
    job.keepAlive = false;
    job.runAtLoad = false;
    const std::string bare = SystemdUnit::render(job, {}).value();
    // The path in the last test shows that a program path with "$", "%" and spaces renders. This
    // one, which also holds double quotes, makes render return nothing.
    job.programArguments = {"/srv/Ke$ha \"Live\"/server"};
    EXPECT_FALSE(SystemdUnit::render(job, {}));
    for (const char* absent : {"User=", "Restart=", "[Install]", "Environment="}) {
        EXPECT_EQ(bare.find(absent), std::string::npos) << absent << " in\n" << bare;
    }
}

// systemd's own check of the unit, without loading it anywhere.
TEST(SystemdUnit, IsAcceptedBySystemdsVerifier) {
    if (!std::filesystem::exists("/usr/bin/systemd-analyze")) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    test::TempRoot root;
    // A folder name with a space, "$" and "%" puts the quoting to work on a real path that the
    // verifier resolves.
    const auto folder = root.path() / "Ke$ha 100%";
    std::filesystem::create_directories(folder);
    const auto program = folder / "TarvoLibraryServer";
    // A real executable at that path, because verify checks that the ExecStart program exists.
    std::filesystem::copy_file("/bin/true", program);
    auto job = serverJob(program.string());
    job.programArguments.push_back("--flag=$HOME Ke$ha \"Live\" 100%");
    const auto unitPath = root.path() / SystemdUnit::unitName(job);
    std::ofstream(unitPath)
        << SystemdUnit::render(job, {{"TARVO_ROOT", root.path().string()}}).value();

    // The unit path goes in as "$0" so the shell keeps it as one word, and 2>&1 folds warnings
    // into the output that must come back empty.
    auto verified = ChildProgram::run(
        {"/bin/sh", "-c", "systemd-analyze verify --man=no \"$0\" 2>&1", unitPath.string()});
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->status, 0) << verified->output;
    EXPECT_EQ(verified->output, "");

    // The check is real: a unit whose program is missing is refused.
    std::filesystem::remove(program);
    auto refused = ChildProgram::run(
        {"/bin/sh", "-c", "systemd-analyze verify --man=no \"$0\" 2>&1", unitPath.string()});
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->status, 0);
}

} // namespace
} // namespace tarvo::commands
