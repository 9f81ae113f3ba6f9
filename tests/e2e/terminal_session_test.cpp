// The built program in a pseudo-terminal, its output shown on libvterm,
// which also answers the program's device-attributes query: the game drawn
// and steered with the keys as terminals send them, the kitty keyboard
// protocol, quit signals and hang-up, and a window too small at first.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/terminal_session.h"

namespace {

using namespace e2e;

// The state letter of a process (R, S, T ...), from /proc; '?' for none.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    return pid > 0 && line.rfind(')') != std::string::npos ? line[line.rfind(')') + 2] : '?';
}

TEST(TerminalSession, PlaysWithLegacyKeysAndQuitsOnEsc) {
    Session session(80, 50, false);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    EXPECT_EQ(session.At(36, 24).fg, Blue);
    EXPECT_EQ(session.Text(75, 2, 3), "000");
    EXPECT_EQ(session.Count(U'Ω', BrightGreen), 1) << session.Dump();
    EXPECT_EQ(Occurrences(session.Output(), KittyQuery), 1u);
    EXPECT_EQ(Occurrences(session.Output(), KittyPush), 0u) << "no kitty protocol where the terminal has none";

    session.Send("\x1b[C");  // Right arrow
    ASSERT_TRUE(session.WaitFor([&] { return session.At(40, 24).ch == U'►'; })) << session.Dump();
    EXPECT_EQ(session.At(40, 24).fg, Blue);
    EXPECT_EQ(session.Count(U'►'), 1);
    for (int col = 36; col < 40; ++col) {
        const char32_t left = session.At(col, 24).ch;  // the body only after a frog was eaten
        EXPECT_TRUE(left == U' ' || left == U'█') << "column " << col << session.Dump();
    }

    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
    EXPECT_TRUE(EndsRestored(session.Output()));
}

TEST(TerminalSession, PlaysWithKittyKeysWhereOffered) {
    Session session(80, 50, true);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    EXPECT_EQ(Occurrences(session.Output(), KittyPush), 1u);

    // Presses and releases as the protocol reports them with event types. A
    // key held down gives one press edge: Right turns the snake again only
    // because its release was taken.
    session.Send("\x1b[C");  // Right pressed
    ASSERT_TRUE(session.WaitFor([&] { return session.At(38, 24).ch == U'►'; })) << session.Dump();
    session.Send("\x1b[1;1:3C");  // Right released
    session.Send("\x1b[1;1:1B");  // Down pressed
    ASSERT_TRUE(session.WaitFor([&] { return session.ShownFromRow(U'▼', 26); })) << session.Dump();
    EXPECT_EQ(session.Count(U'►'), 0);
    session.Send("\x1b[1;1:3B");  // Down released
    session.Send("\x1b[C");
    ASSERT_TRUE(session.WaitFor([&] { return session.ShownFromRow(U'►', 26); })) << session.Dump();

    session.Send("\x1b[27u");  // Esc pressed
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
    EXPECT_TRUE(EndsRestored(session.Output()));
    const std::string& output = session.Output();
    EXPECT_EQ(Occurrences(output, KittyPop), 1u);
    EXPECT_GT(output.rfind(KittyPop), output.find(KittyPush)) << "the flags are popped at the end";
}

TEST(TerminalSessionTiming, ExitWaitsForTheReleaseOfTheKittyKeyThatEndsIt) {
    Session session(80, 50, true);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    session.Send("\x1b[27u");  // Esc pressed; its release comes a moment later
    session.TakeFor(0.015);
    EXPECT_EQ(Occurrences(session.Output(), KittyPop), 0u) << "the flags stay until the release is taken in";
    session.Send("\x1b[27;1:3u");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
    EXPECT_EQ(Occurrences(session.Output(), KittyPop), 1u);
    EXPECT_TRUE(EndsRestored(session.Output()));
}

// kitty reads what the program writes only now and then, more so under load:
// the release of the exit key may be sent after the program has popped the
// keyboard flags, in the protocol's form still. Here the terminal reads the
// program's pop (and answers its queries) only once the release is sent,
// `tapMs` after the press; none is sent for a key still held.
class KittyLateReleaseTiming : public ::testing::TestWithParam<int> {};

TEST_P(KittyLateReleaseTiming, LeavesNothingForTheShell) {
    const int tapMs = GetParam();
    Session session(80, 50, true);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    session.HoldTerminal();
    session.Send("\x1b[27u");  // Esc pressed
    std::this_thread::sleep_for(std::chrono::milliseconds(tapMs));
    if (tapMs > 0) session.Send("\x1b[27;1:3u");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
    EXPECT_EQ(Occurrences(session.Output(), KittyPop), 1u);
    std::string left = session.LeftForTheShell();
    for (char& c : left) c = c == '\x1b' ? '^' : c;
    EXPECT_EQ(left, "") << "after a tap of " << tapMs << " ms";
}

// 0: a key still down as the program ends.
INSTANTIATE_TEST_SUITE_P(TapsOfTypicalLengths, KittyLateReleaseTiming, ::testing::Values(0, 40, 55, 70, 120));

TEST(TerminalSession, QuestionMarkOpensHelpDuringPlay) {
    Session session(80, 50, false);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    session.Send("?");  // for terminals that keep F1 for their own help
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(27, 22, 21) == " F3- Controls Options"; })) << session.Dump();
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(27, 22, 21) != " F3- Controls Options"; })) << session.Dump();
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
}

// A terminal without key releases repeats a held key: the repeats are no
// new presses, so a turn pressed while another key is held is the next step's.
TEST(TerminalSessionTiming, TurnWhileAnotherKeyAutoRepeatsLandsOnTheNextStep) {
    Session session(80, 50, false);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    struct Leg {
        const char* key;
        std::string_view head;
    };
    const Leg legs[] = {{"\x1b[C", "\u25ba"}, {"\x1b[A", "\u25b2"}, {"\x1b[D", "\u25c4"}, {"\x1b[B", "\u25bc"}};
    // A key that comes just as a step begins may miss it: one late turn in eight
    // is that; a repeat taken as a press makes about every second one late.
    int late = 0;
    for (int leg = 0; leg < 8; ++leg) {
        const Leg& held = legs[leg % 4];
        const Leg& turn = legs[(leg + 1) % 4];
        session.Send(held.key);
        session.TakeFor(0.5);
        for (int repeat = 0; repeat < 12; ++repeat) {  // 30 a second, as a keyboard repeats
            session.Send(held.key);
            session.TakeFor(1 / 30.0);
        }
        session.TakeFor(0.002);
        const size_t pressed = session.Output().size();
        session.Send(turn.key);
        ASSERT_TRUE(session.WaitFor([&] { return session.Output().find(turn.head, pressed) != std::string::npos; }))
            << "leg " << leg << session.Dump();
        const std::string after = session.Output().substr(pressed);
        late += Occurrences(after.substr(0, after.find(turn.head)), held.head) > 0;
    }
    EXPECT_LE(late, 1) << "turns that came a step or more late";
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
}

// A step's cue is owed time that the wait after the step pays. A key that
// comes in it ends that wait: the game takes the key at once, and the rest
// of the cue is paid by the wait for the next step, not by a wait of its
// own. Steps with a key just after them (turns round a small square) and
// steps without alternate; the ticker's waits fall on both alike.
TEST(TerminalSessionTiming, AKeyDuringAStepsCueCostsOneWaitOnly) {
    Session session(80, 50, false);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    const char* turns[] = {"\x1b[B", "\x1b[D", "\x1b[A", "\x1b[C"};
    size_t seen = session.Output().size();
    auto nextStep = [&] {  // the output of the next step: a head drawn
        const bool came = session.WaitFor([&] {
            for (std::string_view head : {"\u25ba", "\u25bc", "\u25c4", "\u25b2"})
                if (session.Output().find(head, seen) != std::string::npos) return true;
            return false;
        });
        seen = session.Output().size();
        return came;
    };
    session.Send("\x1b[C");
    ASSERT_TRUE(nextStep()) << session.Dump();
    constexpr int Pairs = 24;
    double withKey = 0, without = 0;
    for (int pair = 0; pair < Pairs; ++pair) {
        double waits = pty_test::Wakes(session.Pid());
        session.Send(turns[pair % 4]);  // within the cue of the step just drawn
        ASSERT_TRUE(nextStep()) << "pair " << pair << session.Dump();
        withKey += pty_test::Wakes(session.Pid()) - waits;
        waits = pty_test::Wakes(session.Pid());
        ASSERT_TRUE(nextStep()) << "pair " << pair << session.Dump();
        without += pty_test::Wakes(session.Pid()) - waits;
    }
    // One wait more for each key; two when the end of the cue has its own.
    EXPECT_LT(withKey - without, 1.5 * Pairs) << withKey << " waits in steps with a key, " << without << " without";
    EXPECT_GT(withKey - without, 0.5 * Pairs) << withKey << " waits in steps with a key, " << without << " without";
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
}

// Each step's cue of three 10-ms tones reaches the sound device whole: here
// ALSA's file plugin, which keeps the samples it is given (48 kHz, mono).
TEST(TerminalSessionTiming, EveryStepsCueReachesTheSoundDevice) {
    const std::string deviceInHome =
        "pcm.!default { type file slave.pcm \"null\" format \"raw\" "
        "file { @func concat strings [ { @func getenv vars [ HOME ] default \"\" } \"/cues.raw\" ] } }\n";
    Session session(80, 50, false, {{".asoundrc", deviceInHome}});
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    const size_t before = session.Output().size();
    session.Send("\x1b[C");
    ASSERT_TRUE(session.WaitFor([&] { return session.At(52, 24).ch == U'►'; })) << session.Dump();
    const int stepsSoFar = static_cast<int>(Occurrences(session.Output().substr(before), "\u25ba"));
    constexpr size_t LeadIn = 192, Cue = 3 * 480, FrameBytes = 2;
    auto framesKept = [&] { return Slurp(session.Directory() / "cues.raw").size() / FrameBytes; };
    // The plugin holds a buffer's frames (100 ms, some cues) before it writes them out.
    EXPECT_GE(framesKept(), LeadIn + stepsSoFar / 2 * Cue) << "the cues go out as the steps are shown";
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    const int steps = static_cast<int>(Occurrences(session.Output().substr(before), "\u25ba"));

    // One lead-in of 4 ms from idle, then the cues back to back: the null
    // device never runs dry.
    const size_t frames = framesKept();
    ASSERT_GE(frames, LeadIn) << "no sound reached the device";
    EXPECT_EQ((frames - LeadIn) % Cue, 0u) << frames << " frames";
    const int cues = static_cast<int>((frames - LeadIn) / Cue);
    EXPECT_GE(cues, steps - 1) << cues << " cues for " << steps << " steps";
    EXPECT_LE(cues, steps + 1) << cues << " cues for " << steps << " steps";
}

TEST(TerminalSession, QuitSignalsDuringPlayRestoreTheTerminal) {
    for (int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        Session session(80, 50, false);
        ASSERT_TRUE(session.Started()) << session.Error();
        ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
        session.Send("\x1b[C");
        ASSERT_TRUE(session.WaitFor([&] { return session.At(37, 24).ch == U'►'; })) << session.Dump();

        session.Signal(signal);
        ASSERT_TRUE(session.WaitForExit());
        EXPECT_EQ(session.ExitCode(), 128 + signal);
        EXPECT_TRUE(EndsRestored(session.Output()));
        // Ended as by a quit: the shut-down hooks wrote the files.
        EXPECT_EQ(Slurp(session.Directory() / "vardelune.ini"), "[Config]\r\nKeyboardP2=0\r\n");
        EXPECT_EQ(Slurp(session.Directory() / "HS.txt").size(), 90u);
    }
}

// SIGSTOP cannot be caught: the game is stopped without giving the terminal
// back. Continued, it takes the terminal again and draws the whole screen.
TEST(TerminalSession, ContinuedAfterAStopFromOutsideTakesTheTerminalAgain) {
    Session session(80, 50, false);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    auto state = [&] { return ProcessState(session.Pid()); };
    session.Signal(SIGSTOP);
    for (const double end = Now() + 5; state() != 'T' && Now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(state(), 'T');

    const size_t before = session.Output().size();
    session.Signal(SIGCONT);
    ASSERT_TRUE(session.WaitFor([&] {
        return session.Output().find("\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J", before) != std::string::npos &&
               session.GameShown();
    })) << session.Dump();
    session.Send("\x1b[C");
    ASSERT_TRUE(session.WaitFor([&] { return session.At(37, 24).ch == U'►'; })) << session.Dump();
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
}

TEST(TerminalSession, ClosedTerminalEndsTheProgram) {
    Session session(80, 50, false);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    session.HangUp();
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 128 + SIGHUP);
}

// konsole, asked to resize (CSI 8 ; rows ; columns t), grows its pty but not
// its window, and then reports 50 rows of which the window shows 24: the
// field would be cropped. Here the terminal does the same when asked.
TEST(TerminalSession, ASmallWindowThatOnlyItsPtyWouldGrowShowsWhatIsNeeded) {
    Session session(80, 24, false);
    ASSERT_TRUE(session.Started()) << session.Error();
    const std::string_view resize = "\x1b[8;50;80t";
    ASSERT_TRUE(session.WaitFor([&] {
        return session.Output().find(resize) != std::string::npos ||
               session.Dump().find("at least 80 x 50") != std::string::npos;
    })) << session.Dump();
    if (session.Output().find(resize) != std::string::npos) session.Resize(80, 50);
    session.TakeFor(0.5);
    EXPECT_NE(session.Dump().find("this one is 80 x 24"), std::string::npos) << session.Dump();

    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
}

TEST(TerminalSession, SmallWindowShowsWhatIsNeededUntilEnlarged) {
    Session session(80, 40, false);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.WaitFor([&] { return session.Dump().find("at least 80 x 50") != std::string::npos; }))
        << session.Dump();
    EXPECT_NE(session.Dump().find("this one is 80 x 40"), std::string::npos) << session.Dump();
    EXPECT_FALSE(session.BoardShown());

    session.Resize(80, 50);
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    EXPECT_EQ(session.Dump().find("at least 80 x 50"), std::string::npos) << session.Dump();

    // Shrunk by the player later: the message and a wait, no resize asked.
    session.Resize(80, 45);
    ASSERT_TRUE(session.WaitFor([&] { return session.Dump().find("this one is 80 x 45") != std::string::npos; }))
        << session.Dump();
    session.Resize(80, 50);
    ASSERT_TRUE(session.WaitFor([&] { return session.BoardShown(); })) << session.Dump();
    // Some terminals grow the pty but not the window, and report a size they do not show.
    EXPECT_EQ(Occurrences(session.Output(), "\x1b[8;"), 0u) << "the terminal is never asked to resize";

    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
    EXPECT_TRUE(EndsRestored(session.Output()));
}

// A whole game: the question answered by typing, the snake run into the top
// frame, its score ranked above a table line with a lower score, the name
// typed, the table shown, N at the play-again question; the files written.
TEST(TerminalSession, GameToNewHighScoreAndTheFilesAfterIt) {
    std::string table;
    for (int i = 0; i < 9; ++i) table += "Empty=0\r\n";
    table += "Low=-1\r\n";
    Session session(80, 50, false, {{"HS.txt", table}});
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    ASSERT_TRUE(PlayToHighScore(session, "Eve", false, [&] { return session.Text(38, 31, 5) == "Eve=0"; }));
    EXPECT_NE(session.Output().find("PLAYER->1<- Rank:10"), std::string::npos) << "the last line was beaten";
    EXPECT_TRUE(EndsRestored(session.Output()));

    std::string expected;
    for (int i = 0; i < 9; ++i) expected += "Empty=0\r\n";
    expected += "Eve=0\r\n";
    EXPECT_EQ(Slurp(session.Directory() / "HS.txt"), expected);
    EXPECT_EQ(Slurp(session.Directory() / "vardelune.ini"), "[Config]\r\nKeyboardP2=0\r\n");
}

}  // namespace

namespace {

// The game started from an interactive shell with job control on a
// pseudo-terminal, as a player starts it: the shell puts it in a process
// group of its own, so a stop really stops it and `fg` continues it.
class ShellSession {
public:
    ShellSession() : shell_("/bin/sh", 80, 50, {{"vardelune", Slurp(VARDELUNE_BINARY)}}), screen_(80, 50) {
        std::filesystem::permissions(shell_.Directory() / "vardelune", std::filesystem::perms::owner_all);
    }
    bool Started() const { return shell_.Started(); }
    const std::string& Error() const { return shell_.Error(); }
    void Send(std::string_view keys) { shell_.Write(keys); }
    const std::filesystem::path& Directory() const { return shell_.Directory(); }

    // Take in the output until `found` appears in what came after `from`.
    bool WaitForOutput(std::string_view found, size_t from) {
        const double deadline = Now() + Patience;
        while (output_.find(found, from) == std::string::npos) {
            if (shell_.Ended() || Now() >= deadline) return false;
            Take(shell_.Read(deadline));
        }
        return true;
    }
    bool WaitForScreen(const std::function<bool()>& shown) {
        const double deadline = Now() + Patience;
        while (!shown()) {
            if (shell_.Ended() || Now() >= deadline) return false;
            Take(shell_.Read(std::min(deadline, Now() + 0.05)));
        }
        return true;
    }
    // The state letter of the game's process (R, S, T ...), from /proc.
    char GameState() { return ProcessState(GamePid()); }
    pid_t GamePid() {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
            std::istringstream fields(line.substr(line.rfind(')') + 2));
            char state;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent == shell_.Pid()) return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
        }
        return -1;
    }
    bool WaitForGameState(char state) {
        const double deadline = Now() + Patience;
        while (GameState() != state) {
            if (Now() >= deadline) return false;
            Take(shell_.Read(Now() + 0.02));
        }
        return true;
    }
    const std::string& Output() const { return output_; }
    TermCell At(int col, int row) const { return screen_.Cell(col, row); }
    std::string Text(int col, int row, int length) const { return screen_.Text(col, row, length); }
    bool Shows(std::string_view text) const {
        for (int row = 0; row < 50; ++row)
            if (screen_.Text(0, row, 80).find(text) != std::string::npos) return true;
        return false;
    }
    bool BoardShown() const { return At(0, 0).ch == U'╔' && At(79, 0).ch == U'╗' && Text(74, 1, 5) == "Score"; }
    bool WaitForExit() {
        const double deadline = Now() + Patience;
        while (!shell_.Ended() && Now() < deadline) Take(shell_.Read(deadline));
        return shell_.Ended();
    }

private:
    void Take(std::string_view bytes) {
        output_ += bytes;
        screen_.Feed(bytes);
        shell_.Write(screen_.TakeOutput());
    }

    PtyProcess shell_;
    VirtualTerminal screen_;
    std::string output_;
};

// Ctrl+Z or SIGTSTP: the terminal given back and the game stopped; `fg`
// takes the terminal again, draws the whole screen and play goes on.
TEST(TerminalSession, SuspendsAndComesBackWithTheWholeScreen) {
    ShellSession session;
    ASSERT_TRUE(session.Started()) << session.Error();
    session.Send("PS1='$ '; cd '" + session.Directory().string() + "' && ./vardelune\r");
    ASSERT_TRUE(session.WaitForScreen([&] { return session.Text(11, 26, 21) == "1 or 2 and hit enter:"; }))
        << ::testing::PrintToString(session.Output());
    session.Send("1\r");
    ASSERT_TRUE(session.WaitForScreen([&] { return session.Shows("High Score: (internet"); }));
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForScreen([&] { return session.BoardShown() && session.At(36, 24).ch == U'*'; }));

    int turns = 0;
    for (std::string_view suspend : {"signal", "\x1a"}) {
        SCOPED_TRACE(suspend == "signal" ? "SIGTSTP" : "Ctrl+Z");
        const size_t before = session.Output().size();
        if (suspend == "signal") kill(session.GamePid(), SIGTSTP);
        else session.Send(suspend);
        ASSERT_TRUE(session.WaitForGameState('T')) << "stopped";
        ASSERT_TRUE(session.WaitForOutput(LeaveAlternateScreen, before));
        const std::string given = session.Output().substr(before);
        EXPECT_NE(given.find("\x1b[?25h"), std::string::npos) << "the cursor shown";
        EXPECT_NE(given.find("\x1b[?7h"), std::string::npos) << "auto-wrap on";

        const size_t stty = session.Output().size();
        session.Send("stty -a; echo shown-$((6*7))\r");  // the echoed command line does not say 42
        ASSERT_TRUE(session.WaitForOutput("shown-42", stty));
        const std::string modes = session.Output().substr(stty);
        EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
        EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;

        const size_t resumed = session.Output().size();
        session.Send("fg\r");
        ASSERT_TRUE(session.WaitForOutput("\x1b[?1049h", resumed));
        ASSERT_TRUE(session.WaitForScreen([&] { return session.BoardShown(); })) << "the whole screen drawn again";
        EXPECT_NE(session.GameState(), 'T');

        // Play goes on: the snake turns.
        const char32_t head = ++turns == 1 ? U'▲' : U'►';
        session.Send(turns == 1 ? "\x1b[A" : "\x1b[C");
        ASSERT_TRUE(session.WaitForScreen([&] {
            for (int row = 1; row < 48; ++row)
                for (int col = 1; col < 73; ++col)
                    if (session.At(col, row).ch == head) return true;
            return false;
        }));
    }
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForOutput(LeaveAlternateScreen, session.Output().size() - 8));
    session.Send("exit\r");
    EXPECT_TRUE(session.WaitForExit());
}

}  // namespace
