// The sound of the Linux backend: tones through an ALSA playback device.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::linux_os {

// Tones are queued as they are asked for and written when the program next
// waits, in one write: the tones of a cue, back to back, cost one call and
// no sleep. Keeping their time is the caller's part.
class AlsaTones {
public:
    virtual ~AlsaTones() = default;
    // Put a tone behind those queued; a tone without frequency or length is a rest of no frames.
    virtual void Queue(uint32_t frequency, uint32_t milliseconds) = 0;
    // Write the queued tones as far as the device's buffer has room, without
    // waiting; true when none is left queued.
    virtual bool Send() = 0;
};

// Opens the ALSA playback device `device` ("default" in the game), giving up
// after `probeLimit`; returns null when no device answers in time. A child
// process asks first, so the program calls it before it starts other threads.
// The open that follows is cut short by SIGALRM from the real-time interval
// timer, both given back as they were.
std::unique_ptr<AlsaTones> OpenAlsaTones(const std::string& device, std::chrono::milliseconds probeLimit);

}  // namespace platform::linux_os
