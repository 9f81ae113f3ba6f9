// The request to end the program, raised by the platform from inside any
// waiting or polling call when the user interrupts it (a signal, Ctrl+C).
// The game lets it unwind to the main program, which ends as after a quit.
#pragma once

namespace platform {

struct QuitRequest {
    int signal;  // the signal that asked for it; 0 when the user asked outside the game
};

}  // namespace platform
