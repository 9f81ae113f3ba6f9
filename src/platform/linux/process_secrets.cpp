/*
 * Turns off core dumps through two process-wide kernel settings.
 */
#include "platform/linux/process_secrets.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform::linux_os {

void KeepSecretsOutOfDumps() {
    // The hard limit too: unprivileged code cannot raise it again.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace platform::linux_os
