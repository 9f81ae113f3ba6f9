// The built program in a pseudo-terminal, its output shown on libvterm,
// which also answers the program's device-attributes query: the game drawn
// and steered with the keys as terminals send them, the kitty keyboard
// protocol, quit signals and hang-up, and a window too small at first.
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/vterm_screen.h"
#include "support/pty_process.h"

namespace {

using pty_test::Now;
using pty_test::PtyProcess;
using term_test::AnsiColour;
using term_test::TermCell;
using term_test::VirtualTerminal;

constexpr double Patience = 10.0;  // seconds any one wait may take before the test fails

constexpr std::string_view KittyQuery = "\x1b[?u";
constexpr std::string_view KittyPush = "\x1b[>27u";
constexpr std::string_view KittyPop = "\x1b[<u";
constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";

const int Blue = AnsiColour(1);
const int BrightGreen = AnsiColour(10);

// The program on a terminal: what it writes goes to libvterm, and what
// libvterm answers goes back, as a terminal emulator would do.
class Session {
public:
    // `offerKitty`: answer the kitty keyboard query, as a terminal with the protocol does.
    Session(int cols, int rows, bool offerKitty, const std::map<std::string, std::string>& files = {})
        : program_(VARDELUNE_BINARY, cols, rows, files), screen_(std::make_unique<VirtualTerminal>(cols, rows)),
          offerKitty_(offerKitty) {}

    bool Started() const { return program_.Started(); }
    const std::string& Error() const { return program_.Error(); }

    // Take in the output until `shown` holds; false once the program ended
    // or Patience has passed without it.
    bool WaitFor(const std::function<bool()>& shown) {
        const double deadline = Now() + Patience;
        while (!shown()) {
            if (program_.Ended() || Now() >= deadline) return false;
            Take(program_.Read(deadline));
        }
        return true;
    }

    // Take in the output until the program has ended; false after Patience.
    bool WaitForExit() {
        const double deadline = Now() + Patience;
        while (!program_.Ended() && Now() < deadline) Take(program_.Read(deadline));
        return program_.Ended();
    }

    void Send(std::string_view keys) { program_.Write(keys); }
    void Signal(int signal) { program_.Signal(signal); }
    void HangUp() { program_.HangUp(); }

    // Enlarge the window. A fresh emulator of the new size stands in for the
    // resized one: after a resize the program repaints every cell anyway.
    void Resize(int cols, int rows) {
        program_.Resize(cols, rows);
        screen_ = std::make_unique<VirtualTerminal>(cols, rows);
    }

    // The exit code, or -1 when the program did not exit normally.
    int ExitCode() const {
        return WIFEXITED(program_.Status()) ? WEXITSTATUS(program_.Status()) : -1;
    }

    const std::string& Output() const { return output_; }
    TermCell At(int col, int row) const { return screen_->Cell(col, row); }
    std::string Text(int col, int row, int length) const { return screen_->Text(col, row, length); }

    // The cells showing `glyph` (in the colour `fg`, when given), counted.
    int Count(char32_t glyph, std::optional<int> fg = std::nullopt) const {
        int count = 0;
        for (int row = 0; row < screen_->Rows(); ++row) {
            for (int col = 0; col < screen_->Cols(); ++col) {
                const TermCell cell = At(col, row);
                count += cell.ch == glyph && (!fg || cell.fg == *fg);
            }
        }
        return count;
    }

    // Whether some cell at or below `fromRow` shows `glyph`.
    bool ShownFromRow(char32_t glyph, int fromRow) const {
        for (int row = fromRow; row < screen_->Rows(); ++row)
            for (int col = 0; col < screen_->Cols(); ++col)
                if (At(col, row).ch == glyph) return true;
        return false;
    }

    // The whole screen as text, for failure messages.
    std::string Dump() const {
        std::string text = "\n";
        for (int row = 0; row < screen_->Rows(); ++row) text += Text(0, row, screen_->Cols()) + "|\n";
        return text;
    }

    bool BoardShown() const {
        return At(0, 0).ch == U'╔' && At(1, 0).ch == U'═' && At(73, 0).ch == U'╦' && At(79, 0).ch == U'╗' &&
               Text(74, 1, 5) == "Score";
    }

    // The board up and the snake resting at its starting cell.
    bool GameShown() const { return BoardShown() && At(36, 24).ch == U'*'; }

    bool TableShown() const { return Dump().find("High Score: (internet Connection is OFF!)") != std::string::npos; }

    // Answer the start-up question for one player and close the first table,
    // with the keys as a terminal sends them (kitty form where it is offered).
    bool StartOnePlayer() {
        if (!WaitFor([&] { return Text(11, 26, 21) == "1 or 2 and hit enter:"; })) return false;
        Send(offerKitty_ ? "\x1b[49u\x1b[13u" : "1\r");
        if (!WaitFor([&] { return TableShown(); })) return false;
        Send(offerKitty_ ? "\x1b[27u" : "\x1b");
        return WaitFor([&] { return GameShown(); });
    }

    const std::filesystem::path& Directory() const { return program_.Directory(); }

private:
    void Take(std::string_view bytes) {
        output_ += bytes;
        if (offerKitty_) AnswerKittyQueries();
        screen_->Feed(bytes);
        program_.Write(screen_->TakeOutput());  // libvterm's answer to the attributes query
    }

    // The kitty flags reply goes out before libvterm's device attributes
    // reply to the query sent after it, as a terminal with the protocol answers.
    void AnswerKittyQueries() {
        size_t at = output_.find(KittyQuery, scanned_);
        for (; at != std::string::npos; at = output_.find(KittyQuery, at + 1)) Send("\x1b[?0u");
        scanned_ = output_.size() < KittyQuery.size() ? 0 : output_.size() - KittyQuery.size() + 1;
    }

    PtyProcess program_;
    std::unique_ptr<VirtualTerminal> screen_;
    bool offerKitty_;
    std::string output_;
    size_t scanned_ = 0;
};

// The output ends with the terminal given back: the alternate screen left
// last, the cursor shown and auto-wrap on again after the last time they
// were switched off.
::testing::AssertionResult EndsRestored(const std::string& output) {
    if (!output.ends_with(LeaveAlternateScreen))
        return ::testing::AssertionFailure() << "the output does not end by leaving the alternate screen";
    for (auto [on, off] : {std::pair{"\x1b[?25h", "\x1b[?25l"}, std::pair{"\x1b[?7h", "\x1b[?7l"}}) {
        const size_t lastOn = output.rfind(on), lastOff = output.rfind(off);
        if (lastOn == std::string::npos || (lastOff != std::string::npos && lastOff > lastOn))
            return ::testing::AssertionFailure() << "ESC" << on + 1 << " is not sent after the last ESC" << off + 1;
    }
    return ::testing::AssertionSuccess();
}

size_t Occurrences(const std::string& text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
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
    }
}

TEST(TerminalSession, ClosedTerminalEndsTheProgram) {
    Session session(80, 50, false);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer()) << session.Dump();
    session.HangUp();
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 128 + SIGHUP);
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

    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
    EXPECT_TRUE(EndsRestored(session.Output()));
}

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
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
    session.Send("\x1b[A");  // up into the top frame
    ASSERT_TRUE(session.WaitFor([&] {
        return session.Dump().find("New High Score detected! PLAYER->1<- Rank:10") != std::string::npos;
    })) << session.Dump();
    EXPECT_EQ(session.Text(6, 26, 23), "Please enter your name:");
    session.Send("Eve\r");
    ASSERT_TRUE(session.WaitFor([&] { return session.TableShown() && session.Text(38, 31, 5) == "Eve=0"; }))
        << session.Dump();
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(34, 24, 10) == "Game Over!"; })) << session.Dump();
    session.Send("n");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
    EXPECT_TRUE(EndsRestored(session.Output()));

    std::string expected;
    for (int i = 0; i < 9; ++i) expected += "Empty=0\r\n";
    expected += "Eve=0\r\n";
    EXPECT_EQ(Slurp(session.Directory() / "HS.txt"), expected);
    EXPECT_EQ(Slurp(session.Directory() / "vardelune.ini"), "[Config]\r\nKeyboardP2=0\r\n");
}

}  // namespace
