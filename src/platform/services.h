// Every service's backend at once: what a session or a test installs.
#pragma once

#include "platform/beeper.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/guid.h"
#include "platform/inet.h"
#include "platform/keys.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace platform {

struct Services {
    ConsoleOutput* output = nullptr;
    ConsoleInput* input = nullptr;
    Keys* keys = nullptr;
    Clock* clock = nullptr;
    Beeper* beeper = nullptr;
    System* system = nullptr;
    Profile* profile = nullptr;
    Inet* inet = nullptr;
    Guids* guids = nullptr;
};

// Install every backend of `services`; the default (all null) uninstalls them.
void InstallServices(const Services& services = {});

// The backends installed now. To put another backend in place of one, copy
// them, change that field and install the copy.
Services InstalledServices();

}  // namespace platform
