// The user's request to end the program (Ctrl+C, Ctrl+Break, the console
// window closed, log-off, shut-down), taken by a console control handler on
// the system's own thread and raised as platform::QuitRequest by the polling
// and waiting calls of the program's thread.
#pragma once

namespace platform::win32 {

// Install / remove the console control handler.
void ListenForQuit();
void StopListening();

// Throws QuitRequest when the user has asked to quit.
void ThrowIfQuitRequested();

// An event (a HANDLE) that becomes signalled when the user asks to quit, for
// waits that must end then.
void* QuitEvent();

// Tells a handler that waits for the program's end (console closed) that the
// shut-down hooks have run, so the system may end the process.
void ShutDownFinished();

}  // namespace platform::win32
