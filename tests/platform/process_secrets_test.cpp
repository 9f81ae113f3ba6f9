// The process that holds the FTP password can be neither dumped nor traced
// by others, and writes no core file.
#include "platform/linux/process_secrets.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ProcessSecrets, NoDumpAndNoCoreFile) {
    // In a child, so the test process itself stays as it was.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::linux_os::KeepSecretsOutOfDumps();
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        _exit(prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
