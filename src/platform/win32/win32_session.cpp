// The Windows session: the console on the standard handles, the key state,
// the performance counter, the beeper, the files beside the program, the
// private-profile calls, COM's GUIDs and WinINet's FTP.
#include <memory>

#include "platform/services.h"
#include "platform/session.h"
#include "platform/win32/console_setup.h"
#include "platform/win32/quit_signal.h"
#include "platform/win32/win32_beeper.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_console_input.h"
#include "platform/win32/win32_console_output.h"
#include "platform/win32/win32_guids.h"
#include "platform/win32/win32_inet.h"
#include "platform/win32/win32_keys.h"
#include "platform/win32/win32_profile.h"
#include "platform/win32/win32_system.h"

namespace platform {
namespace {

using namespace win32;

class Win32Session : public Session {
public:
    explicit Win32Session(std::unique_ptr<ConsoleSetup> console)
        : console_(std::move(console)),
          output_(console_->Output()),
          input_(console_->Input()),
          clock_(console_->Input()) {
        InstallServices({&output_, &input_, &keys_, &clock_, &beeper_, &system_, &profile_, &inet_, &guids_});
    }
    ~Win32Session() override {
        InstallServices();
        system_.ReleaseMouse();
        console_.reset();
        ShutDownFinished();
        StopListening();
    }

private:
    std::unique_ptr<ConsoleSetup> console_;
    Win32ConsoleOutput output_;
    Win32ConsoleInput input_;
    Win32Keys keys_;
    Win32Clock clock_;
    Win32Beeper beeper_;
    Win32System system_;
    Win32Profile profile_;
    Win32Guids guids_;
    Win32Inet inet_;
};

}  // namespace

std::unique_ptr<Session> StartSession(std::string& error) {
    ListenForQuit();  // first, so that Ctrl+C from here on ends the game as a quit does
    std::unique_ptr<ConsoleSetup> console = ConsoleSetup::Take(error);
    if (!console) {
        StopListening();
        return nullptr;
    }
    return std::make_unique<Win32Session>(std::move(console));
}

}  // namespace platform
