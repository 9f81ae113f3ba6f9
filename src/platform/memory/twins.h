// Every service's in-memory twin, installed for the life of the object.
#pragma once

#include "platform/ini_profile.h"
#include "platform/memory/fake_clock.h"
#include "platform/memory/fixed_guids.h"
#include "platform/memory/memory_console.h"
#include "platform/memory/offline_inet.h"
#include "platform/memory/recording_beeper.h"
#include "platform/memory/scripted_keys.h"
#include "platform/memory/temp_system.h"
#include "platform/services.h"

namespace platform::memory {

struct Twins {
    Twins() { InstallServices(All()); }
    ~Twins() { InstallServices(); }
    Twins(const Twins&) = delete;
    Twins& operator=(const Twins&) = delete;

    // Every twin as the services, to install them again after a test put
    // another backend in place of one.
    Services All() { return {&console, &console, &keys, &clock, &beeper, &system, &profile, &inet, &guids}; }

    FakeClock clock;
    MemoryConsole console{clock};
    ScriptedKeys keys;
    RecordingBeeper beeper{clock};
    TempSystem system;
    IniProfile profile;  // the real INI code, on the temporary files
    OfflineInet inet;    // tests of the FTP exchange install a server of their own
    FixedGuids guids;
};

}  // namespace platform::memory
