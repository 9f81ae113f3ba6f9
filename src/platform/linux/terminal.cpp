#include "platform/linux/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>

#include "platform/quit.h"

namespace platform::linux_term {
namespace {

constexpr int Input = STDIN_FILENO;
constexpr int Output = STDOUT_FILENO;

// Process-wide state the signal handlers reach: what to restore, and the
// self-pipe that wakes a waiting poll.
struct TtyState {
    termios saved{};
    bool active = false;
    bool kittyPushed = false;
    int wakeRead = -1;
    int wakeWrite = -1;
};
TtyState Tty;
volatile sig_atomic_t QuitSignal = 0;
volatile sig_atomic_t Resized = 1;  // the size is checked at the first present

constexpr char EnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr char KittyPush[] = "\x1b[>27u";  // disambiguate | event types | all keys | text
constexpr char KittyPop[] = "\x1b[<u";
constexpr char LeaveSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

void WriteAll(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(Output, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal is gone (hang-up): nothing more to show
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// Async-signal-safe: only write and tcsetattr.
void RestoreTty() {
    if (!Tty.active) return;
    Tty.active = false;
    if (Tty.kittyPushed) WriteAll(KittyPop, sizeof KittyPop - 1);
    WriteAll(LeaveSequence, sizeof LeaveSequence - 1);
    tcsetattr(Input, TCSAFLUSH, &Tty.saved);
}

void Wake() {
    if (Tty.wakeWrite < 0) return;
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(Tty.wakeWrite, &byte, 1);
}

void OnQuitSignal(int signal) {
    QuitSignal = signal;
    Wake();
}

void OnResize(int) {
    Resized = 1;
    Wake();
}

void OnCrash(int signal) {
    RestoreTty();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void OnTerminate() {
    RestoreTty();
    if (std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            std::cerr << "vardelune: " << e.what() << '\n';
        } catch (...) {
            std::cerr << "vardelune: unknown failure\n";
        }
    }
    std::abort();
}

void InstallHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnQuitSignal;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
    action.sa_handler = OnResize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = OnCrash;
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::set_terminate(OnTerminate);
}

void RemoveHandlers() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        signal(s, SIG_DFL);
}

void DrainWakePipe() {
    char bytes[64];
    while (read(Tty.wakeRead, bytes, sizeof bytes) > 0) {
    }
}

// Wait until the terminal has input, a signal arrived, or `timeout` seconds
// passed (negative: no limit); the terminal's poll events, 0 for none.
short WaitForInput(double timeout) {
    pollfd fds[2] = {{Input, POLLIN, 0}, {Tty.wakeRead, POLLIN, 0}};
    timespec limit{static_cast<time_t>(timeout), static_cast<long>((timeout - static_cast<double>(static_cast<time_t>(timeout))) * 1e9)};
    int ready = ppoll(fds, 2, timeout < 0 ? nullptr : &limit, nullptr);
    if (ready > 0 && (fds[1].revents & POLLIN)) DrainWakePipe();
    return ready > 0 ? fds[0].revents : 0;
}

std::pair<int, int> TerminalSize() {
    winsize size{};
    if (ioctl(Output, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return {ScreenWidth, ScreenHeight};
    return {size.ws_col, size.ws_row};
}

InputRecord RecordOf(const DecodedEvent& event, bool down) {
    InputRecord record;
    record.EventType = KeyEvent;
    record.Key.KeyDown = down;
    record.Key.VirtualKeyCode = event.virtualKey;
    record.Key.AsciiChar = event.character;
    record.Key.ControlKeyState = event.controlKeyState;
    return record;
}

}  // namespace

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::unique_ptr<Terminal> Terminal::Open(std::string& error) {
    if (!isatty(Input) || !isatty(Output)) {
        error = "needs a terminal: run it in a terminal window of at least 80 x 50 characters";
        return nullptr;
    }
    std::unique_ptr<Terminal> terminal(new Terminal());
    if (!terminal->Setup(error)) return nullptr;
    return terminal;
}

bool Terminal::Setup(std::string& error) {
    if (tcgetattr(Input, &Tty.saved) != 0) {
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    Tty.wakeRead = pipeFds[0];
    Tty.wakeWrite = pipeFds[1];

    termios raw = Tty.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    InstallHandlers();
    tcsetattr(Input, TCSAFLUSH, &raw);
    Tty.active = true;
    Send(EnterSequence);
    Negotiate();
    return true;
}

Terminal::~Terminal() {
    RestoreTty();
    RemoveHandlers();
    close(Tty.wakeRead);
    close(Tty.wakeWrite);
    Tty = TtyState{};
}

// Ask for the kitty keyboard protocol's flags, then for the device
// attributes every terminal answers; a reply to the second without one to the
// first means the protocol is not offered.
void Terminal::Negotiate() {
    Send("\x1b[?u\x1b[c");
    double deadline = MonotonicSeconds() + 0.5;
    while (!attributesReplied_ && MonotonicSeconds() < deadline && QuitSignal == 0)
        ReadInput(std::max(deadline - MonotonicSeconds(), 0.0));
    kitty_ = kittyReplied_;
    if (kitty_) {
        Send(KittyPush);
        Tty.kittyPushed = true;
    }
}

void Terminal::Send(const std::string& bytes) { WriteAll(bytes.data(), bytes.size()); }

void Terminal::CheckQuit() {
    if (QuitSignal != 0) throw QuitRequest{QuitSignal};
}

void Terminal::EnsureLargeEnough() {
    Resized = 0;
    renderer_.Invalidate();  // after any resize the whole screen is sent again
    presented_ = ~0ull;
    auto [columns, rows] = TerminalSize();
    if (columns >= ScreenWidth && rows >= ScreenHeight) return;
    Send("\x1b[8;50;80t");  // terminals that allow it resize themselves
    WaitForInput(0.2);
    bool asked = false;
    while (true) {
        std::tie(columns, rows) = TerminalSize();
        if (columns >= ScreenWidth && rows >= ScreenHeight) break;
        if (!asked || Resized) {
            Resized = 0;
            asked = true;
            Send("\x1b[0m\x1b[2J\x1b[H\x1b[?7h");
            Send("vardelune needs a terminal of at least 80 x 50 characters; this one is " +
                 std::to_string(columns) + " x " + std::to_string(rows) +
                 ".\r\nPlease enlarge the window (or make the font smaller). Esc quits.");
            Send("\x1b[?7l");
        }
        CheckQuit();
        escapeSeen_ = false;
        ReadInput(-1);
        Flush();  // keys pressed meanwhile are not meant for the game
        if (escapeSeen_) throw QuitRequest{0};
    }
}

void Terminal::Present() {
    if (Resized) EnsureLargeEnough();
    if (screen_.Version() == presented_) return;
    presented_ = screen_.Version();
    Send(renderer_.Render(screen_.Cells()));
}

void Terminal::Pause(uint32_t milliseconds) {
    Present();
    double end = MonotonicSeconds() + milliseconds / 1000.0;
    for (double now = MonotonicSeconds(); now < end; now = MonotonicSeconds()) {
        CheckQuit();
        ReadInput(end - now);
    }
}

void Terminal::ReadInput(double timeout) {
    double now = MonotonicSeconds();
    if (decoder_.HasPending()) {
        double expiry = decoder_.PendingSince() + InputDecoder::EscapeTimeout;
        if (now >= expiry) decoder_.Expire(now, events_);
        else if (timeout < 0 || timeout > expiry - now) timeout = expiry - now;
    }
    if (!events_.empty()) timeout = 0;
    // One poll, which is also the idle wait; a read only when there is input.
    const short ready = WaitForInput(timeout);
    if (timeout != 0) lastWait_ = MonotonicSeconds();
    if (ready & (POLLIN | POLLHUP | POLLERR)) {
        char bytes[4096];
        ssize_t n = read(Input, bytes, sizeof bytes);
        if (n > 0) decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)), MonotonicSeconds(), events_);
        // The terminal has gone away (hang-up): end as on SIGHUP.
        else if ((n < 0 && errno == EIO) || (n == 0 && (ready & (POLLHUP | POLLERR)))) QuitSignal = SIGHUP;
    }
    if (decoder_.HasPending() && MonotonicSeconds() >= decoder_.PendingSince() + InputDecoder::EscapeTimeout)
        decoder_.Expire(MonotonicSeconds(), events_);
    for (const DecodedEvent& event : events_) Take(event);
    events_.clear();
    lastPump_ = MonotonicSeconds();
}

void Terminal::Take(const DecodedEvent& event) {
    using Kind = DecodedEvent::Kind;
    switch (event.kind) {
        case Kind::KittyFlagsReply: kittyReplied_ = true; return;
        case Kind::DeviceAttributesReply: attributesReplied_ = true; return;
        case Kind::Interrupt: QuitSignal = SIGINT; return;
        case Kind::FocusIn:
        case Kind::FocusOut: {
            InputRecord record;
            record.EventType = FocusEvent;
            Push(record);
            return;
        }
        case Kind::Key: break;
    }
    if (event.down && event.virtualKey == vk::Escape) escapeSeen_ = true;
    if (event.virtualKey < keyStates_.size()) {
        KeyLatch& state = keyStates_[event.virtualKey];
        if (event.down) state.pressedSinceQuery = true;
        // Without release reports a press is only "pressed since the last query".
        state.down = kitty_ && event.down;
    }
    Push(RecordOf(event, event.down));
    if (!kitty_) Push(RecordOf(event, false));
}

int16_t Terminal::KeyState(int virtualKey) {
    // Eight keys are sampled together: one look at the terminal serves them all.
    if (MonotonicSeconds() - lastPump_ > 0.0002) {
        Present();
        ReadInput(0);
    }
    CheckQuit();
    if (virtualKey < 0 || virtualKey >= static_cast<int>(keyStates_.size())) return 0;
    KeyLatch& state = keyStates_[virtualKey];
    int16_t result = static_cast<int16_t>((state.down ? 0x8000 : 0) | (state.pressedSinceQuery ? 1 : 0));
    state.pressedSinceQuery = false;
    return result;
}

void Terminal::Pump() {
    CheckQuit();
    Present();
    // Nothing queued: wait a little for input, so a loop that polls does not
    // keep a processor busy; not again right after the loop's own idle wait.
    bool waitedJustNow = MonotonicSeconds() - lastWait_ < 0.001;
    ReadInput(Pending() == 0 && !waitedJustNow ? 0.001 : 0);
    CheckQuit();
}

void Terminal::IdleUntil(double until) {
    CheckQuit();
    Present();
    if (Pending() > 0) return;
    // Bounded, so a terminal that went quiet is still looked at now and then.
    ReadInput(std::clamp(until - MonotonicSeconds(), 0.0, 0.1));
    CheckQuit();
}

void Terminal::PollQuit() {
    ReadInput(0);
    CheckQuit();
}

void Terminal::Wait() {
    Present();
    ReadInput(-1);
    CheckQuit();
}

}  // namespace platform::linux_term
