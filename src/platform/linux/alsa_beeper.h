// The beeper of the Linux backend: tones through an ALSA playback device.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/beeper.h"

namespace platform::linux_os {

// Opens the ALSA playback device `device` ("default" in the game), giving up
// after `probeLimit`; returns null when no device answers in time.
std::unique_ptr<Beeper> OpenAlsaBeeper(const std::string& device, std::chrono::milliseconds probeLimit);

}  // namespace platform::linux_os
