// The Linux session: the terminal console, the monotonic clock, the ALSA
// beeper (or a silent one), the files beside the program, FTP over libcurl
// (a module loaded at the first connection) and GUIDs from libuuid.
#include <chrono>

#include "platform/beeper.h"
#include "platform/console.h"
#include "platform/hot_path.h"
#include "platform/ini_profile.h"
#include "platform/linux/alsa_beeper.h"
#include "platform/linux/linux_clock.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/loaded_inet.h"
#include "platform/linux/process_secrets.h"
#include "platform/linux/terminal.h"
#include "platform/linux/uuid_guids.h"
#include "platform/posix/posix_files.h"
#include "platform/services.h"
#include "platform/session.h"

namespace platform {
namespace {

using namespace linux_os;

// Each tone is queued for the sound device, which is written when the
// program next waits, right after the screen it sounds for is shown; its time
// is owed to that wait. Without a sound device the tones' time still passes.
class QueuingBeeper : public Beeper {
public:
    QueuingBeeper(Terminal& terminal, std::unique_ptr<AlsaTones> sound)
        : terminal_(terminal), sound_(std::move(sound)) {
        if (sound_) terminal_.SetAfterPresentForWait([this] { sound_->Send(); });
    }
    ~QueuingBeeper() override { terminal_.SetAfterPresentForWait({}); }
    QueuingBeeper(const QueuingBeeper&) = delete;
    QueuingBeeper& operator=(const QueuingBeeper&) = delete;

    HOT_PATH void Beep(uint32_t frequency, uint32_t milliseconds) override {
        if (sound_) sound_->Queue(frequency, milliseconds);
        terminal_.OweTime(milliseconds);
    }

private:
    Terminal& terminal_;
    std::unique_ptr<AlsaTones> sound_;
};

// Shows the screen before each FTP operation blocks, so its wait message is
// seen; while it waits, the terminal is looked at for a quit (Ctrl+C, a
// hang-up) and the quit signals are heeded.
class PresentingInet : public Inet {
public:
    PresentingInet(Terminal& terminal, std::string modulePath)
        : terminal_(terminal), client_(std::move(modulePath), [this] { terminal_.PollQuit(); }) {}
    std::unique_ptr<FtpConnection> Connect(const FtpServer& server, FtpDeadline deadline) override {
        terminal_.Present();
        return client_.Connect(server, deadline);
    }
    std::string FailureToTell() const override { return client_.FailureToTell(); }

private:
    Terminal& terminal_;
    LoadedInet client_;
};

class LinuxSession : public Session {
public:
    LinuxSession(std::unique_ptr<AlsaTones> sound, std::unique_ptr<Terminal> terminal)
        : terminal_(std::move(terminal)),
          clock_(*terminal_),
          beeper_(*terminal_, std::move(sound)),
          inet_(*terminal_, FtpModulePath(posix::ParentOf(system_.ExecutablePath()))) {
        InstallServices({&terminal_->Screen(), terminal_.get(), terminal_.get(), &clock_, &beeper_, &system_, &profile_,
                         &inet_, &guids_});
    }
    ~LinuxSession() override { InstallServices(); }

private:
    std::unique_ptr<Terminal> terminal_;
    LinuxClock clock_;
    QueuingBeeper beeper_;
    LinuxSystem system_;
    IniProfile profile_;
    PresentingInet inet_;
    UuidGuids guids_;
};

}  // namespace

std::unique_ptr<Session> StartSession(std::string& error) {
    KeepSecretsOutOfDumps();  // before any password is read
    // The sound is probed before the terminal is taken over and before any
    // thread starts (a child process asks first), and never for long.
    std::unique_ptr<AlsaTones> sound = OpenAlsaTones("default", std::chrono::milliseconds(500));
    std::unique_ptr<Terminal> terminal = Terminal::Open(error);
    if (!terminal) return nullptr;
    return std::make_unique<LinuxSession>(std::move(sound), std::move(terminal));
}

}  // namespace platform
