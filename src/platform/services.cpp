// The installed backend of each service. Backends are chosen once at start-up
// (the system's at program start, the in-memory twins in tests).
#include "platform/services.h"

#include <stdexcept>
#include <string>

#include "platform/hot_path.h"

namespace platform {
namespace {

// Holds plain pointers and deletes none, so a backend must outlive its use here.
Services installed;

[[noreturn]] void NoBackend(const char* name) {
    throw std::logic_error(std::string("no backend installed for ") + name);
}

template <typename T>
T& Installed(T* service, const char* name) {
    if (service == nullptr) NoBackend(name);
    return *service;
}

}  // namespace

void InstallServices(const Services& services) { installed = services; }
Services InstalledServices() { return installed; }

ConsoleOutput* GetStdOutput() { return installed.output; }
ConsoleInput* GetStdInput() { return installed.input; }

HOT_PATH Keys& keys() { return Installed(installed.keys, "keys"); }
HOT_PATH Clock& clock() { return Installed(installed.clock, "clock"); }
HOT_PATH Beeper& beeper() { return Installed(installed.beeper, "beeper"); }
System& system() { return Installed(installed.system, "system"); }
Profile& profile() { return Installed(installed.profile, "profile"); }
Inet& inet() { return Installed(installed.inet, "inet"); }
Guids& guids() { return Installed(installed.guids, "guids"); }

}  // namespace platform
