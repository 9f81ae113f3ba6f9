// The installed backend of each service. Backends are chosen once at start-up
// (the system's at program start, the in-memory twins in tests).
#include <stdexcept>

#include "platform/beeper.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/guid.h"
#include "platform/inet.h"
#include "platform/keys.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace platform {
namespace {

ConsoleOutput* installedOutput = nullptr;
ConsoleInput* installedInput = nullptr;
Keys* installedKeys = nullptr;
Clock* installedClock = nullptr;
Beeper* installedBeeper = nullptr;
System* installedSystem = nullptr;
Inet* installedInet = nullptr;
Guids* installedGuids = nullptr;
Profile* installedProfile = nullptr;

template <typename T>
T& Installed(T* service, const char* name) {
    if (service == nullptr) throw std::logic_error(std::string("no backend installed for ") + name);
    return *service;
}

}  // namespace

ConsoleOutput* GetStdOutput() { return installedOutput; }
ConsoleInput* GetStdInput() { return installedInput; }
void InstallConsole(ConsoleOutput* output, ConsoleInput* input) {
    installedOutput = output;
    installedInput = input;
}

Keys& keys() { return Installed(installedKeys, "keys"); }
void InstallKeys(Keys* keys) { installedKeys = keys; }

Clock& clock() { return Installed(installedClock, "clock"); }
void InstallClock(Clock* clock) { installedClock = clock; }

Beeper& beeper() { return Installed(installedBeeper, "beeper"); }
void InstallBeeper(Beeper* beeper) { installedBeeper = beeper; }

System& system() { return Installed(installedSystem, "system"); }
void InstallSystem(System* system) { installedSystem = system; }

Inet& inet() { return Installed(installedInet, "inet"); }
void InstallInet(Inet* inet) { installedInet = inet; }

Guids& guids() { return Installed(installedGuids, "guids"); }
void InstallGuids(Guids* guids) { installedGuids = guids; }

Profile& profile() { return Installed(installedProfile, "profile"); }
void InstallProfile(Profile* profile) { installedProfile = profile; }

}  // namespace platform
