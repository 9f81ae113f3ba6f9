// The built program in a pseudo-terminal, its output shown on libvterm,
// which also answers the program's device-attributes query: the game drawn
// and steered with the keys as terminals send them, the kitty keyboard
// protocol, quit signals and hang-up, and a window too small at first.
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "support/terminal_session.h"

namespace {

using namespace e2e;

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
        // Ended as by a quit: the shut-down hooks wrote the files.
        EXPECT_EQ(Slurp(session.Directory() / "vardelune.ini"), "[Config]\r\nKeyboardP2=0\r\n");
        EXPECT_EQ(Slurp(session.Directory() / "HS.txt").size(), 90u);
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
