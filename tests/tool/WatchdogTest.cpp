#include <csignal>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"

namespace tarvo::tool {
namespace {

namespace t = tarvo::testing;

// A run that never gets its instructions is still bounded: the watchdog,
// shortened to 1 second for the test, aborts it.
TEST(Watchdog, AbortsARunThatOutlivesItsLimit) {
    t::TempDir dir;
    t::ProcessOptions options;
    options.environment = {"TARVO_TOOL_WATCHDOG_SECONDS=1", "HOME=" + dir.path().string()};
    options.stderrPath = dir / "stderr.txt";
    auto process = t::TestProcess::start({t::builtProgram("shareTool").string()}, options);
    ASSERT_TRUE(process);
    auto status = process->wait(std::chrono::seconds(20));
    ASSERT_TRUE(status) << "the tool was not aborted";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT);
    EXPECT_NE(t::readFile(dir / "stderr.txt").find("aborting after 1 seconds\n"),
              std::string::npos);
}

} // namespace
} // namespace tarvo::tool
