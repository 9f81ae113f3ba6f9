// The installed backend of each service. Backends are chosen once at start-up
// (the system's at program start, the in-memory twins in tests).
#include "platform/services.h"

#include <stdexcept>
#include <string>

namespace platform {
namespace {

// Holds plain pointers and deletes none, so a backend must outlive its use here.
Services installed;

template <typename T>
T& Installed(T* service, const char* name) {
    // A service used before its backend is installed throws here, with its name in the message,
    // instead of dereferencing null.
    if (service == nullptr) throw std::logic_error(std::string("no backend installed for ") + name);
    return *service;
}

}  // namespace

// Replaces the whole set, so a member left null in `services` uninstalls that backend.
void InstallServices(const Services& services) { installed = services; }

// Unlike the accessors below, the two console getters hand out the pointer as it is, null when
// none is installed.
ConsoleOutput* GetStdOutput() { return installed.output; }
ConsoleInput* GetStdInput() { return installed.input; }
void InstallConsole(ConsoleOutput* output, ConsoleInput* input) {
    installed.output = output;
    installed.input = input;
}

// The pointer is looked up at each call, so a later install takes effect at once, but a reference
// kept from before still names the old backend.
Keys& keys() { return Installed(installed.keys, "keys"); }
void InstallKeys(Keys* keys) { installed.keys = keys; }

Clock& clock() { return Installed(installed.clock, "clock"); }
void InstallClock(Clock* clock) { installed.clock = clock; }

Beeper& beeper() { return Installed(installed.beeper, "beeper"); }
void InstallBeeper(Beeper* beeper) { installed.beeper = beeper; }

System& system() { return Installed(installed.system, "system"); }
void InstallSystem(System* system) { installed.system = system; }

Profile& profile() { return Installed(installed.profile, "profile"); }
void InstallProfile(Profile* profile) { installed.profile = profile; }

Inet& inet() { return Installed(installed.inet, "inet"); }
void InstallInet(Inet* inet) { installed.inet = inet; }

Guids& guids() { return Installed(installed.guids, "guids"); }
void InstallGuids(Guids* guids) { installed.guids = guids; }

}  // namespace platform
