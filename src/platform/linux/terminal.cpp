#include "platform/linux/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <iostream>
#include <utility>

#include "platform/hot_path.h"
#include "platform/linux/linux_clock.h"
#include "platform/quit.h"

namespace platform::linux_os {
namespace {

constexpr int Input = STDIN_FILENO;
constexpr int Output = STDOUT_FILENO;
// How long after a wait that found nothing a look at the input is not worth a read.
constexpr double QuietLookSeconds = 0.005;
// How long after a look or wait another look finds nothing worth taking in.
constexpr int64_t LookAgainAfter = MonotonicFrequency / 5000;  // 0.2 ms

double Seconds(int64_t counter) { return static_cast<double>(counter) / MonotonicFrequency; }

// Process-wide state the signal handlers reach, and what to restore.
struct TtyState {
    termios saved{};
    termios raw{};
    bool active = false;  // the terminal is ours: raw, alternate screen
    bool kitty = false;   // the kitty keyboard flags are to be pushed while ours
};
TtyState Tty;
// What the signals asked, as the game sees it: taken over from what the
// handlers noted only right after a wait, so a signal acts between frames.
volatile sig_atomic_t QuitSignal = 0;
volatile sig_atomic_t Resized = 1;  // the size is checked at the first present

// The handlers only take note, and the notes are taken after each wait. A
// signal ends the wait it comes in (EINTR), or else the next one: a wait
// begins only if no note is left. One that comes between that look and the
// wait's start finds the wait's limit about to be read, and sets it to zero.
struct ArrivedSignals {
    volatile sig_atomic_t quit = 0;  // the signal's number
    volatile sig_atomic_t resize = 0;
    volatile sig_atomic_t suspend = 0;
    volatile sig_atomic_t resume = 0;  // continued after a stop from outside
    bool Any() const { return (quit | resize | suspend | resume) != 0; }
};
ArrivedSignals Arrived;
volatile timespec WaitLimit{};

constexpr char EnterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr char KittyPush[] = "\x1b[>27u";  // disambiguate | event types | all keys | text
constexpr char KittyPop[] = "\x1b[<u";
constexpr char LeaveSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

HOT_PATH void WriteAll(const char* bytes, size_t length) {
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
    if (Tty.kitty) WriteAll(KittyPop, sizeof KittyPop - 1);
    WriteAll(LeaveSequence, sizeof LeaveSequence - 1);
    tcsetattr(Input, TCSAFLUSH, &Tty.saved);
}

// Takes the terminal (again): raw input, alternate screen, keyboard flags.
bool TakeTty() {
    if (tcsetattr(Input, TCSAFLUSH, &Tty.raw) != 0) return false;
    Tty.active = true;
    WriteAll(EnterSequence, sizeof EnterSequence - 1);
    if (Tty.kitty) WriteAll(KittyPush, sizeof KittyPush - 1);
    return true;
}

void EndTheWait() {
    WaitLimit.tv_sec = 0;
    WaitLimit.tv_nsec = 0;
}

void NoteSignal(int signal) {
    switch (signal) {
    case SIGWINCH: Arrived.resize = 1; break;
    case SIGTSTP: Arrived.suspend = 1; break;
    case SIGCONT: Arrived.resume = 1; break;
    default: Arrived.quit = signal; break;
    }
    EndTheWait();
}

void SetHandler(int signal, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

// Ctrl+Z or SIGTSTP: give the terminal back, stop as the default action
// does, and take the terminal again once continued. Where no shell could
// continue the program (an orphaned process group) the kernel drops the stop.
void Suspend() {
    const bool wasActive = Tty.active;
    RestoreTty();
    SetHandler(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stopped here until SIGCONT
    SetHandler(SIGTSTP, NoteSignal, SA_RESTART);
    if (wasActive) TakeTty();
    Arrived.resume = 0;  // the terminal is taken again already
    Resized = 1;         // the whole screen is drawn again
}

// Continued after a stop from outside: the shell may have set the terminal
// its own way meanwhile.
void Resume() {
    if (Tty.active) {
        tcsetattr(Input, TCSANOW, &Tty.raw);
        WriteAll(EnterSequence, sizeof EnterSequence - 1);
    }
    Resized = 1;
}

// What the handlers noted since the last wait, done now.
void TakeArrivedSignals() {
    if (Arrived.quit != 0) {
        QuitSignal = Arrived.quit;
        Arrived.quit = 0;
    }
    if (Arrived.resize != 0) {
        Arrived.resize = 0;
        Resized = 1;
    }
    if (Arrived.resume != 0) {
        Arrived.resume = 0;
        Resume();
    }
    if (Arrived.suspend != 0) {
        Arrived.suspend = 0;
        Suspend();
    }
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

// The signals handled while the terminal is ours, and what was there before.
constexpr int HandledSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT,
                                  SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGABRT,  SIGPIPE};
struct PreviousHandlers {
    struct sigaction actions[std::size(HandledSignals)]{};
    std::terminate_handler terminate = nullptr;
    bool saved = false;
};
PreviousHandlers Previous;

void InstallHandlers() {
    for (size_t i = 0; i < std::size(HandledSignals); ++i) sigaction(HandledSignals[i], nullptr, &Previous.actions[i]);
    Previous.terminate = std::set_terminate(OnTerminate);
    Previous.saved = true;
    // A call the noting handler interrupts starts again; a wait never does, and ends.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT}) SetHandler(s, NoteSignal, SA_RESTART);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) SetHandler(s, OnCrash, SA_RESETHAND);
    SetHandler(SIGPIPE, SIG_IGN);
}

void RestoreHandlers() {
    if (!Previous.saved) return;
    for (size_t i = 0; i < std::size(HandledSignals); ++i) sigaction(HandledSignals[i], &Previous.actions[i], nullptr);
    std::set_terminate(Previous.terminate);
    Previous = PreviousHandlers{};
}

// Wait until the terminal has input, a signal arrived, or `timeout` seconds
// passed (negative: no limit); the terminal's poll events, 0 for none.
HOT_PATH short WaitForInput(double timeout) {
    constexpr double NoLimit = 86400;  // a day stands for none: a signal must be able to set it to zero
    const double seconds = timeout < 0 ? NoLimit : timeout;
    WaitLimit.tv_sec = static_cast<time_t>(seconds);
    WaitLimit.tv_nsec = static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the limit is set before the notes are looked at
    short events = 0;
    if (!Arrived.Any()) {
        pollfd input{Input, POLLIN, 0};
        if (ppoll(&input, 1, const_cast<const timespec*>(&WaitLimit), nullptr) > 0) events = input.revents;
    }
    TakeArrivedSignals();
    return events;
}

// Reads what the terminal sent into `decoder`: read's result. Out of line,
// so that its buffer's stack is touched only by a wake that has input.
__attribute__((noinline)) ssize_t ReadInto(InputDecoder& decoder, double now, std::vector<DecodedEvent>& events) {
    char bytes[4096];
    const ssize_t n = read(Input, bytes, sizeof bytes);
    if (n > 0) decoder.Feed(std::string_view(bytes, static_cast<size_t>(n)), now, events);
    return n;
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
    termios& raw = Tty.raw;
    raw = Tty.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    InstallHandlers();
    if (!TakeTty()) {
        error = std::string("cannot set the terminal's mode: ") + std::strerror(errno);
        RestoreHandlers();
        Tty = TtyState{};
        return false;
    }
    Negotiate();
    return true;
}

Terminal::~Terminal() {
    DrainReleases();
    PopKeyboardFlags();
    RestoreTty();
    RestoreHandlers();
    Tty = TtyState{};
}

void Terminal::DrainReleases() {
    if (!kitty_ || !Tty.active) return;
    auto anyDown = [this] {
        return std::any_of(keyStates_.begin(), keyStates_.end(), [](const KeyLatch& key) { return key.down; });
    };
    const double end = MonotonicSeconds() + 0.05;
    for (double now = MonotonicSeconds(); anyDown() && now < end && QuitSignal != SIGHUP; now = MonotonicSeconds())
        ReadInput(end - now);
}

// The terminal answers in the order it was asked: a release it sent while
// still in the protocol, before it read the pop, comes before the answer to
// the device-attributes query sent after the pop, and none comes after it.
void Terminal::PopKeyboardFlags() {
    if (!kitty_ || !Tty.active) return;
    Tty.kitty = false;  // popped once, here
    attributesReplied_ = false;
    Send(std::string(KittyPop) + "\x1b[c");
    const double end = MonotonicSeconds() + 0.5;
    for (double now = MonotonicSeconds(); !attributesReplied_ && now < end && QuitSignal != SIGHUP;
         now = MonotonicSeconds())
        ReadInput(end - now);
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
        Tty.kitty = true;
    }
}

HOT_PATH void Terminal::Send(const std::string& bytes) { WriteAll(bytes.data(), bytes.size()); }

HOT_PATH void Terminal::CheckQuit() {
    if (QuitSignal != 0) throw QuitRequest{QuitSignal};
}

void Terminal::EnsureLargeEnough() {
    Resized = 0;
    renderer_.Invalidate();  // after any resize the whole screen is sent again
    presented_ = ~0ull;
    // The terminal is never asked to resize itself: some grow the pty but
    // not the window, and then report the size they do not show.
    auto [columns, rows] = TerminalSize();
    if (columns >= ScreenWidth && rows >= ScreenHeight) return;
    bool shown = false;
    while (true) {
        std::tie(columns, rows) = TerminalSize();
        if (columns >= ScreenWidth && rows >= ScreenHeight) break;
        if (!shown || Resized) {
            Resized = 0;
            shown = true;
            ShowTooSmall(columns, rows);
        }
        CheckQuit();
        escapeSeen_ = false;
        ReadInput(-1);
        Flush();  // keys pressed meanwhile are not meant for the game
        if (escapeSeen_) throw QuitRequest{0};
    }
}

void Terminal::ShowTooSmall(int columns, int rows) {
    Send("\x1b[0m\x1b[2J\x1b[H\x1b[?7h");
    Send("vardelune needs a terminal of at least 80 x 50 characters; this one is " + std::to_string(columns) + " x " +
         std::to_string(rows) + ".\r\nPlease enlarge the window (or make the font smaller). Esc quits.");
    Send("\x1b[?7l");
}

HOT_PATH void Terminal::Present() {
    if (Resized) EnsureLargeEnough();
    if (screen_.Version() == presented_) return;
    presented_ = screen_.Version();
    Send(renderer_.Render(screen_.Cells(), screen_.Changes()));
    screen_.ForgetChanges();
}

HOT_PATH void Terminal::PresentForWait() {
    Present();
    if (afterPresentForWait_) afterPresentForWait_();
}

void Terminal::Pause(uint32_t milliseconds) {
    PresentForWait();
    const double end = Seconds(std::max(ReadClock(), owedUntil_)) + milliseconds / 1000.0;
    owedUntil_ = 0;  // the pause runs from the end of the owed time
    for (double now = MonotonicSeconds(); now < end; now = MonotonicSeconds()) {
        CheckQuit();
        ReadInput(end - now);
    }
}

HOT_PATH void Terminal::OweTime(uint32_t milliseconds) {
    owedUntil_ = Counter() + int64_t{milliseconds} * (MonotonicFrequency / 1000);
}

HOT_PATH void Terminal::WaitOutOwedTime() {
    const int64_t owed = std::exchange(owedUntil_, 0);
    for (int64_t now = MonotonicCounter(); now < owed; now = MonotonicCounter()) {
        ReadInput(Seconds(owed - now));
        CheckQuit();
    }
}

HOT_PATH void Terminal::ReadInputFrom(int64_t start, double timeout) {
    now_ = start;
    double now = Seconds(start);
    if (decoder_.HasPending()) {
        double expiry = decoder_.PendingSince() + InputDecoder::EscapeTimeout;
        if (now >= expiry) decoder_.Expire(now, events_);
        else if (timeout < 0 || timeout > expiry - now) timeout = expiry - now;
    }
    if (!events_.empty()) timeout = 0;
    // A look without waiting is one read (raw input never blocks); a wait is
    // one poll, and a read only when there is input. Shortly after a wait
    // that found nothing a look is skipped: what comes meanwhile ends the
    // next wait at once.
    const bool look = timeout == 0;
    const bool quiet = look && quietSince_ >= 0 && now - quietSince_ < QuietLookSeconds;
    const short ready = quiet ? 0 : look ? POLLIN : WaitForInput(timeout);
    if (!look) now = Seconds(ReadClock());  // a look takes no time worth a reading
    if (!look) quietSince_ = ready & (POLLIN | POLLHUP | POLLERR) ? -1 : now;
    if (ready & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ReadInto(decoder_, now, events_);
        // The terminal has gone away (hang-up): end as on SIGHUP.
        if ((n < 0 && errno == EIO) || (n == 0 && !look && (ready & (POLLHUP | POLLERR)))) QuitSignal = SIGHUP;
    }
    if (decoder_.HasPending() && now >= decoder_.PendingSince() + InputDecoder::EscapeTimeout)
        decoder_.Expire(now, events_);
    for (const DecodedEvent& event : events_) Take(event);
    events_.clear();
    lastPump_ = now_;
    lookUnused_ = true;
}

HOT_PATH void Terminal::Take(const DecodedEvent& event) {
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
    if (event.down && event.virtualKey == 'Z' && (event.controlKeyState & LeftCtrlPressed) && !event.repeat) {
        kill(0, SIGTSTP);  // Ctrl+Z suspends, as the terminal itself would in cooked mode
        return;
    }
    if (kitty_) {
        // Exact presses and releases; a repeat is no new press.
        if (event.down && !event.repeat) SetKeyDown(event.virtualKey, true);
        if (!event.down) SetKeyDown(event.virtualKey, false);
    } else if (event.virtualKey != 0) {
        const HeldKeys::Outcome outcome = held_.Press(event.virtualKey, Seconds(now_));  // when it was read
        if (outcome.released != HeldKeys::None) SetKeyDown(outcome.released, false);
        if (outcome.newPress) SetKeyDown(event.virtualKey, true);
    }
    Push(RecordOf(event, event.down));
    if (!kitty_) Push(RecordOf(event, false));
}

void Terminal::SetKeyDown(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey >= static_cast<int>(keyStates_.size())) return;
    KeyLatch& state = keyStates_[static_cast<size_t>(virtualKey)];
    if (down && !state.down) state.pressedSinceQuery = true;
    state.down = down;
}

// While tones' time is owed the program is as if in them: what comes
// meanwhile is taken in by the wait that pays that time, and a held key whose
// window ended is let go by the look after it, both before the next step.
HOT_PATH void Terminal::LookForKeys() {
    CheckQuit();
    if (owedUntil_ != 0) return;
    const int64_t now = ReadClock();
    lookUnused_ = false;
    if (now - lastPump_ > LookAgainAfter) {
        Present();
        ReadInputFrom(now, 0);
        CheckQuit();
    }
    if (!kitty_ && held_.Held() != HeldKeys::None) {
        const int released = held_.Expire(Seconds(now));
        if (released != HeldKeys::None) SetKeyDown(released, false);
    }
}

int16_t Terminal::KeyState(int virtualKey) {
    // Keys sampled one by one right after each other: one look serves them all.
    LookForKeys();
    return TakeKeyState(virtualKey);
}

HOT_PATH void Terminal::KeyStates(std::span<const int32_t> virtualKeys, std::span<int16_t> states) {
    LookForKeys();
    const size_t count = std::min(virtualKeys.size(), states.size());
    for (size_t i = 0; i < count; ++i) states[i] = TakeKeyState(virtualKeys[i]);
}

HOT_PATH void Terminal::Pump() {
    CheckQuit();
    Present();
    // Never waits: the loops that poll wait in IdleUntil. Right after a look
    // at the terminal or a wait there is nothing new to look for: the first
    // Pump after one takes its reading, a later one reads the clock.
    const int64_t now = std::exchange(lookUnused_, false) ? now_ : ReadClock();
    if (now - lastPump_ > LookAgainAfter) ReadInputFrom(now, 0);
    CheckQuit();
}

HOT_PATH void Terminal::IdleUntil(int64_t until) {
    CheckQuit();
    PresentForWait();
    // One wait to the later of `until` and the end of the owed time; input
    // ends it sooner. What of the owed time is left then stays owed, to the
    // next wait: the caller acts on the input at once, and no wake is spent
    // on the end of the tones alone. The wait ends with a reading of the
    // clock, which the next one starts from.
    const int64_t owed = std::exchange(owedUntil_, 0);
    ReadClock();
    if (Pending() == 0 || Changes() == idleChanges_) {
        // Bounded, so a terminal that went quiet is still looked at now and then.
        ReadInputFrom(now_, std::clamp(Seconds(std::max(until, owed) - now_), 0.0, 1.0));
    }
    if (now_ < owed) owedUntil_ = owed;
    idleChanges_ = Changes();
    CheckQuit();
}

void Terminal::PollQuit() {
    TakeArrivedSignals();
    ReadInput(0);
    CheckQuit();
}

void Terminal::Wait() {
    PresentForWait();
    WaitOutOwedTime();
    if (Pending() == 0) ReadInput(-1);
    CheckQuit();
}

}  // namespace platform::linux_os
