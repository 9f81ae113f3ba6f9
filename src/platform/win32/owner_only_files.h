// Files only their owner may open: the Windows form of a file of mode 0600.
// The system's own accounts (LocalSystem, the Administrators group) keep
// their access, as root keeps it on a Unix system.
#pragma once

#include <string>

namespace platform::win32 {

// Create a new file, open for writing, whose access list names the current
// user alone and inherits nothing from its directory. INVALID_HANDLE_VALUE,
// with the reason in GetLastError(), when it cannot be made or something is
// at the path already.
void* CreateOwnerOnlyFile(const std::string& path);

// True when the access list of the file at the path lets no account but its
// owner, the current user and the system's own accounts open it.
bool IsOwnerOnly(const std::string& path);

}  // namespace platform::win32
