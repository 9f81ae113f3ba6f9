// The process holds the FTP password in memory: no core file and no other
// account's debugger may read it.
#pragma once

namespace platform::linux_os {

// Makes the process non-dumpable (no core file, no ptrace by others, its
// /proc files its owner's only) and sets the core file size limit to 0.
void KeepSecretsOutOfDumps();

}  // namespace platform::linux_os
