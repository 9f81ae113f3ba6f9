// The Linux session of a command that prints and ends: no terminal is taken
// over, the quit signals are caught only to end a wait on the server, and the
// code page's glyphs go out as UTF-8.
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "platform/ini_profile.h"
#include "platform/linux/cp437.h"
#include "platform/linux/linux_clock.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/loaded_inet.h"
#include "platform/linux/process_secrets.h"
#include "platform/linux/uuid_guids.h"
#include "platform/posix/posix_files.h"
#include "platform/quit.h"
#include "platform/screen_buffer.h"
#include "platform/services.h"
#include "platform/session.h"

namespace platform {
namespace {

using namespace linux_os;

constexpr int QuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t QuitSignal = 0;

// Only stores the number, which a handler may do at any moment; the throw is left to
// ThrowIfQuitAsked in normal flow.
void TakeQuitSignal(int signal) { QuitSignal = signal; }

// The note is not cleared, so once a quit is asked each later check throws again.
void ThrowIfQuitAsked() {
    if (QuitSignal != 0) throw QuitRequest{QuitSignal};
}

// The monotonic clock, with sleeps that a quit signal cuts short.
class PlainClock : public Clock {
public:
    bool Frequency(int64_t& frequency) override {
        frequency = MonotonicFrequency;
        return true;
    }
    int64_t Counter() override { return MonotonicCounter(); }
    // Milliseconds are widened before scaling: 5000 ms is 5,000,000,000 counts, too many for 32
    // bits.
    void Sleep(uint32_t milliseconds) override { IdleUntil(Counter() + int64_t{milliseconds} * 1'000'000); }
    // The deadline is absolute, so a sleep resumed after another signal does not grow longer, and
    // one already past returns at once. The last check catches a quit noted without interrupting
    // the sleep.
    void IdleUntil(int64_t counter) override {
        // A counter of 2,500,000,000 splits into 2 s and 500,000,000 ns.
        const timespec until{static_cast<time_t>(counter / MonotonicFrequency),
                             static_cast<long>(counter % MonotonicFrequency)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) ThrowIfQuitAsked();
        ThrowIfQuitAsked();
    }
};

class LinuxPrintingSession : public PrintingSession {
public:
    explicit LinuxPrintingSession(std::string scratch)
        : scratch_(std::move(scratch)),
          inet_(FtpModulePath(posix::ParentOf(system_.ExecutablePath())), ThrowIfQuitAsked) {
        struct sigaction quit {};
        // The flags stay zero, without SA_RESTART, so a blocking call that a quit signal
        // interrupts can end with EINTR.
        quit.sa_handler = TakeQuitSignal;
        sigemptyset(&quit.sa_mask);
        for (std::size_t i = 0; i < std::size(QuitSignals); ++i) sigaction(QuitSignals[i], &quit, &previous_[i]);
        // The null places are those the full session fills with its terminal and its beeper.
        InstallServices({&screen_, nullptr, nullptr, &clock_, nullptr, &system_, &profile_, &inet_, &guids_});
    }
    // The services are withdrawn while the members they point to still live. Removing the folder
    // reports through an error code, since a destructor must not throw, and the old handlers
    // return last, so a quit signal during the removal is only noted.
    ~LinuxPrintingSession() override {
        InstallServices();
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
        for (std::size_t i = 0; i < std::size(QuitSignals); ++i) sigaction(QuitSignals[i], &previous_[i], nullptr);
    }

    void Print(std::string_view text) override {
        std::string utf8;
        // A newline stays a newline rather than becoming the glyph of code 10; the cast keeps
        // bytes from 0x80 up at 128 to 255 where char is signed.
        for (const char c : text) utf8 += c == '\n' ? std::string_view("\n") : Cp437ToUtf8(static_cast<uint8_t>(c));
        posix::WriteAll(STDOUT_FILENO, utf8);
    }
    const std::string& ScratchDirectory() const override { return scratch_; }

private:
    std::string scratch_;
    struct sigaction previous_[std::size(QuitSignals)]{};
    ScreenBuffer screen_;
    PlainClock clock_;
    // Declared before inet_, whose initializer already asks it for the program's path.
    LinuxSystem system_;
    IniProfile profile_;
    LoadedInet inet_;
    UuidGuids guids_;
};

}  // namespace

std::unique_ptr<PrintingSession> StartPrintingSession(std::string& error) {
    KeepSecretsOutOfDumps();   // before any password is read
    signal(SIGPIPE, SIG_IGN);  // a reader that stops early ends the output, not the program
    const char* tmp = getenv("TMPDIR");
    std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/vardelune.XXXXXX";
    // mkdtemp writes the chosen name over the six X's in place, so scratch then names the real
    // folder, which the session removes when it ends.
    if (!mkdtemp(scratch.data())) {
        error = "cannot make a temporary folder in " + posix::ParentOf(scratch) + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<LinuxPrintingSession>(std::move(scratch));
}

}  // namespace platform
