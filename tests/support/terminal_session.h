// The built program on a pseudo-terminal whose output is shown on libvterm,
// which also answers the program's device-attributes query: a terminal the
// end-to-end tests drive with keys as terminals send them, and read back.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/vterm_screen.h"
#include "support/pty_process.h"

namespace e2e {

using pty_test::Now;
using pty_test::PtyProcess;
using term_test::AnsiColour;
using term_test::TermCell;
using term_test::VirtualTerminal;

inline constexpr double Patience = 10.0;  // seconds any one wait may take before the test fails

inline constexpr std::string_view KittyQuery = "\x1b[?u";
inline constexpr std::string_view KittyPush = "\x1b[>27u";
inline constexpr std::string_view KittyPop = "\x1b[<u";
inline constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";

inline const int Blue = AnsiColour(1);
inline const int BrightGreen = AnsiColour(10);

// The program on a terminal: what it writes goes to libvterm, and what
// libvterm answers goes back, as a terminal emulator would do.
class Session {
public:
    // `offerKitty`: answer the kitty keyboard query, as a terminal with the protocol does.
    Session(int cols, int rows, bool offerKitty, const std::map<std::string, std::string>& files = {},
            bool withoutFtpClient = false)
        : program_(VARDELUNE_BINARY, cols, rows, files, withoutFtpClient),
          screen_(std::make_unique<VirtualTerminal>(cols, rows)),
          offerKitty_(offerKitty) {}
    // A second game in the folder of `first`, which must outlive it.
    Session(const Session& first, int cols, int rows)
        : program_(first.program_, cols, rows),
          screen_(std::make_unique<VirtualTerminal>(cols, rows)),
          offerKitty_(false) {}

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

    // Take in whatever comes for `seconds`.
    void TakeFor(double seconds) {
        const double end = Now() + seconds;
        while (Now() < end && !program_.Ended()) Take(program_.Read(end));
    }

    void Send(std::string_view keys) { program_.Write(keys); }
    void Signal(int signal) { program_.Signal(signal); }
    pid_t Pid() const { return program_.Pid(); }
    void HangUp() { program_.HangUp(); }
    void HoldTerminal() { program_.HoldTerminal(); }
    std::string LeftForTheShell() { return program_.LeftForTheShell(); }

    // Enlarge the window. A fresh emulator of the new size stands in for the
    // resized one: after a resize the program repaints every cell anyway.
    void Resize(int cols, int rows) {
        program_.Resize(cols, rows);
        screen_ = std::make_unique<VirtualTerminal>(cols, rows);
    }

    // The exit code, or -1 when the program did not exit normally.
    int ExitCode() const { return WIFEXITED(program_.Status()) ? WEXITSTATUS(program_.Status()) : -1; }
    // The program's peak memory in KiB, once it has ended.
    long PeakMemoryKiB() const { return program_.PeakMemoryKiB(); }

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

    bool TableShown(bool online = false) const {
        return Dump().find(online ? "High Score: (internet Connection is ON!)"
                                  : "High Score: (internet Connection is OFF!)") != std::string::npos;
    }

    // Answer the start-up question for one player and close the first table,
    // with the keys as a terminal sends them (kitty form where it is offered).
    // `online`: the table is expected to be the shared one.
    bool StartOnePlayer(bool online = false) {
        if (!WaitFor([&] { return Text(11, 26, 21) == "1 or 2 and hit enter:"; })) return false;
        Send(offerKitty_ ? "\x1b[49u\x1b[13u" : "1\r");
        if (!WaitFor([&] { return TableShown(online); })) return false;
        tableAtStart_ = Dump();
        Send(offerKitty_ ? "\x1b[27u" : "\x1b");
        return WaitFor([&] { return GameShown(); });
    }

    const std::filesystem::path& Directory() const { return program_.Directory(); }
    // The screen with the first table, as StartOnePlayer saw it.
    const std::string& TableAtStart() const { return tableAtStart_; }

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
    std::string tableAtStart_;
};

// The output ends with the terminal given back: the alternate screen left
// last, the cursor shown and auto-wrap on again after the last time they
// were switched off.
inline ::testing::AssertionResult EndsRestored(const std::string& output) {
    if (!output.ends_with(LeaveAlternateScreen))
        return ::testing::AssertionFailure() << "the output does not end by leaving the alternate screen";
    for (auto [on, off] : {std::pair{"\x1b[?25h", "\x1b[?25l"}, std::pair{"\x1b[?7h", "\x1b[?7l"}}) {
        const size_t lastOn = output.rfind(on), lastOff = output.rfind(off);
        if (lastOn == std::string::npos || (lastOff != std::string::npos && lastOff > lastOn))
            return ::testing::AssertionFailure() << "ESC" << on + 1 << " is not sent after the last ESC" << off + 1;
    }
    return ::testing::AssertionSuccess();
}

inline size_t Occurrences(const std::string& text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// From the resting board to the name prompt of a score of 0. The resting
// head is at column 36 of row 24; the frog lies where chance puts it. Up runs
// into the top frame with no score, unless the frog lies on that way: then
// left runs into the side frame.
inline ::testing::AssertionResult DieToTheNamePrompt(Session& session) {
    constexpr char32_t Frog = U'\u03A9';
    if (!session.WaitFor([&] { return session.Count(Frog) == 1; }))
        return ::testing::AssertionFailure() << "no frog" << session.Dump();
    bool frogAbove = false;
    for (int row = 1; row < 24; ++row) frogAbove = frogAbove || session.At(36, row).ch == Frog;
    session.Send(frogAbove ? "\x1b[D" : "\x1b[A");
    if (!session.WaitFor([&] { return session.Text(6, 26, 23) == "Please enter your name:"; }))
        return ::testing::AssertionFailure() << "no name prompt" << session.Dump();
    return ::testing::AssertionSuccess();
}

// A game to a new high score of 0 for one player: the snake into the top
// frame, the name typed, then `shown` on the table that follows (the shared
// one when `online`), Esc, and N at the play-again question.
inline ::testing::AssertionResult PlayToHighScore(Session& session, const std::string& name, bool online,
                                                  const std::function<bool()>& shown) {
    if (::testing::AssertionResult died = DieToTheNamePrompt(session); !died) return died;
    if (session.Dump().find("*** New High Score detected! PLAYER->1<- Rank:") == std::string::npos)
        return ::testing::AssertionFailure() << "no banner of player 1's new high score" << session.Dump();
    session.Send(name + "\r");
    if (!session.WaitFor([&] { return session.TableShown(online) && shown(); }))
        return ::testing::AssertionFailure() << "not the table expected" << session.Dump();
    session.Send("\x1b");
    if (!session.WaitFor([&] { return session.Text(34, 24, 10) == "Game Over!"; }))
        return ::testing::AssertionFailure() << "no play-again question" << session.Dump();
    session.Send("n");
    if (!session.WaitForExit() || session.ExitCode() != 0)
        return ::testing::AssertionFailure() << "no clean exit" << session.Dump();
    return ::testing::AssertionSuccess();
}

}  // namespace e2e
