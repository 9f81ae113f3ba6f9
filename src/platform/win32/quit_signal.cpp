#include "platform/win32/quit_signal.h"

#include <atomic>
#include <csignal>

#include "platform/quit.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

std::atomic<int> requestedBy{0};
// Created once and kept for the life of the process: the handler thread may
// still wait on them while the program ends.
HANDLE quitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
HANDLE finishedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);

// The system ends the process as soon as the handler of a close, log-off or
// shut-down event returns (and after 5 s at the latest), so the handler
// waits, a little less than that, for the game's shut-down hooks.
constexpr DWORD ShutDownGraceMs = 4500;

int SignalOf(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;  // close, log-off, shut-down
    }
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    int expected = 0;
    requestedBy.compare_exchange_strong(expected, SignalOf(event));
    SetEvent(quitEvent);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) WaitForSingleObject(finishedEvent, ShutDownGraceMs);
    return TRUE;
}

}  // namespace

void ListenForQuit() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

void StopListening() { SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

void ThrowIfQuitRequested() {
    if (int signal = requestedBy.load(); signal != 0) throw QuitRequest{signal};
}

void* QuitEvent() { return quitEvent; }

void ShutDownFinished() { SetEvent(finishedEvent); }

}  // namespace platform::win32
