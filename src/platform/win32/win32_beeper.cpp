/*
 * Passes tones on; without `::` the method would call itself.
 */
#include "platform/win32/win32_beeper.h"

#include "platform/win32/windows_api.h"

namespace platform::win32 {

void Win32Beeper::Beep(uint32_t frequency, uint32_t milliseconds) { ::Beep(frequency, milliseconds); }

}  // namespace platform::win32
