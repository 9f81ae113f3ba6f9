// The built program against a real FTP server on the loopback: the shared
// table fetched at start-up, and a new high score uploaded under a GUID name;
// and against a server that keeps it waiting, where every way of quitting
// ends the program at once with its files saved.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "support/ftp_server.h"
#include "support/hostile_ftp_server.h"
#include "support/terminal_session.h"

namespace {

using namespace e2e;

TEST(InternetExchange, SharedTableAtStartUpAndAnUploadAfterANewHighScore) {
    ftp_test::FtpServer server;
    ASSERT_NE(server.Port(), 0) << "the test FTP server did not start";
    std::string shared;
    for (int i = 0; i < 9; ++i) shared += "Net" + std::to_string(i) + "=" + std::to_string(90 - i) + "\r\n";
    shared += "Low=-1\r\n";
    server.Put("HS_NET", shared);
    const std::string settings =
        "[Config]\r\nKeyboardP2=0\r\n[Ftp]\r\nHost=127.0.0.1:" + std::to_string(server.Port()) +
        "\r\nUser=" + ftp_test::FtpServer::User + "\r\nPassword=" + server.Password() + "\r\n";
    Session session(80, 50, false, {{"vardelune.ini", settings}});
    ASSERT_TRUE(session.Started()) << session.Error();

    ASSERT_TRUE(session.StartOnePlayer(true)) << session.Dump();
    EXPECT_NE(session.TableAtStart().find("Net0=90"), std::string::npos) << session.TableAtStart();
    EXPECT_FALSE(std::filesystem::exists(session.Directory() / "HS_NET")) << "the downloaded copy is deleted";

    // A score of 0 beats "Low=-1". No merge on this server: the client polls
    // six times, then shows the table.
    ASSERT_TRUE(PlayToHighScore(session, "Eve", true, [&] { return session.Text(38, 31, 5) == "Eve=0"; }));

    std::vector<std::string> uploads;
    for (const std::string& name : server.Names())
        if (name.size() == 38 && name.front() == '{' && name.back() == '}') uploads.push_back(name);
    ASSERT_EQ(uploads.size(), 1u);
    const std::string uploaded = server.Contents(uploads[0]);
    EXPECT_NE(uploaded.find("Net8=82\r\nEve=0\r\n"), std::string::npos) << uploaded;
    EXPECT_EQ(uploaded.find("Low=-1"), std::string::npos) << "pushed out of the ten lines";
    for (const auto& entry : std::filesystem::directory_iterator(session.Directory()))
        EXPECT_NE(entry.path().filename().string().front(), '{') << "no local GUID copy is left";
    EXPECT_EQ(Slurp(session.Directory() / "HS.txt"), uploaded) << "the table in use is kept";
}

// A game whose FTP client module is missing plays with its own table, never
// reaches the server, and says why as it ends.
TEST(InternetExchange, WithoutItsFtpClientTheGamePlaysOfflineAndSaysWhyAtExit) {
    ftp_test::FtpServer server;
    ASSERT_NE(server.Port(), 0) << "the test FTP server did not start";
    server.Put("HS_NET", "Net=90\r\n");
    Session session(80, 50, false, {{"vardelune.ini", server.SettingsSection()}}, true);
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer(false)) << session.Dump();
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
    const std::string exit = session.Output().substr(session.Output().rfind(LeaveAlternateScreen));
    EXPECT_EQ(Occurrences(exit, "vardelune: the shared table stays off: no FTP client ("), 1u) << exit;
    EXPECT_NE(exit.find("vardelune-ftp.so"), std::string::npos) << exit;
    EXPECT_EQ(server.Logins(), 0);
}

// Where the program waits on the server, and how the user quits it there.
struct Wait {
    const char* name;
    const char* stall;  // the command the server never answers; none: the merge that never comes
    bool publishing;    // in the publish after a new high score, else in the start-up fetch
};
struct Quit {
    const char* name;
    int signal;  // the signal the program ends with
    enum class How { Signal, CtrlC, CloseTerminal } how;
};

const Wait Waits[] = {
    {"StartUpLogin", "USER", false}, {"StartUpListing", "NLST", false}, {"StartUpDownload", "RETR", false},
    {"Upload", "STOR", true},        {"MergePolling", "", true},
};
const Quit Quits[] = {
    {"Sigterm", SIGTERM, Quit::How::Signal},
    {"Sighup", SIGHUP, Quit::How::Signal},
    {"Sigint", SIGINT, Quit::How::Signal},
    {"CtrlC", SIGINT, Quit::How::CtrlC},
    {"ClosedTerminal", SIGHUP, Quit::How::CloseTerminal},
};

class QuitInsideAnFtpWaitTiming : public ::testing::TestWithParam<std::tuple<Wait, Quit>> {};

TEST_P(QuitInsideAnFtpWaitTiming, EndsWithinASecondWithBothFilesSaved) {
    const auto& [wait, quit] = GetParam();
    ftp_test::HostileFtpServer server(ftp_test::Hostility::Stalling(wait.stall));
    ASSERT_NE(server.Port(), 0) << "the hostile FTP server did not start";
    server.Put("HS_NET", "Net0=90\r\nNet1=80\r\nLow=-1\r\n");
    const std::string settings =
        "[Ftp]\r\nHost=127.0.0.1:" + std::to_string(server.Port()) + "\r\nUser=player\r\nPassword=pw\r\n";
    Session session(80, 50, false, {{"vardelune.ini", settings}});
    ASSERT_TRUE(session.Started()) << session.Error();

    if (wait.publishing) {
        ASSERT_TRUE(session.StartOnePlayer(true)) << session.Dump();
        session.Send("\x1b[A");  // into the top frame: a score of 0 beats "Low=-1"
        ASSERT_TRUE(session.WaitFor([&] { return session.Text(6, 26, 23) == "Please enter your name:"; }))
            << session.Dump();
        session.Send("Eve\r");
        ASSERT_TRUE(session.WaitFor([&] {
            return session.Text(1, 2, 48) == "Please wait...Try to save internet High Score...";
        })) << session.Dump();
    } else {
        ASSERT_TRUE(session.WaitFor([&] {
            return session.Text(1, 1, 47) == "Please wait...Try to get internet High Score...";
        })) << session.Dump();
    }
    usleep(300'000);  // well inside the wait

    const double start = Now();
    switch (quit.how) {
    case Quit::How::Signal: session.Signal(quit.signal); break;
    case Quit::How::CtrlC: session.Send("\x03"); break;
    case Quit::How::CloseTerminal: session.HangUp(); break;
    }
    ASSERT_TRUE(session.WaitForExit());
    const double seconds = Now() - start;
    std::printf("%s inside %s: ended after %.3f s\n", quit.name, wait.name, seconds);
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(session.ExitCode(), 128 + quit.signal);
    if (quit.how != Quit::How::CloseTerminal) {
        EXPECT_TRUE(EndsRestored(session.Output()));
    }
    EXPECT_NE(Slurp(session.Directory() / "vardelune.ini").find("KeyboardP2=0"), std::string::npos);
    const std::string table = Slurp(session.Directory() / "HS.txt");
    EXPECT_NE(table.find(wait.publishing ? "Net1=80\r\nEve=" : "Empty=0\r\n"), std::string::npos) << table;
    for (const auto& entry : std::filesystem::directory_iterator(session.Directory()))
        EXPECT_NE(entry.path().filename().string().front(), '{') << "no local GUID copy is left";
}

INSTANTIATE_TEST_SUITE_P(EachWaitEachQuit, QuitInsideAnFtpWaitTiming,
                         ::testing::Combine(::testing::ValuesIn(Waits), ::testing::ValuesIn(Quits)),
                         [](const auto& each) {
                             return std::string(std::get<0>(each.param).name) + std::get<1>(each.param).name;
                         });

}  // namespace
