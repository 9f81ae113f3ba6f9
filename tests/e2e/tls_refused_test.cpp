// The built program asked for FTP over TLS by a server that has none: it
// plays with its own table, never logs in in plain, and says why as it ends.
#include <gtest/gtest.h>

#include "support/ftp_server.h"
#include "support/terminal_session.h"

namespace {

using namespace e2e;

TEST(TlsRefused, TheGamePlaysOfflineAndSaysWhyAtExit) {
    ftp_test::FtpServer server;
    ASSERT_NE(server.Port(), 0) << "the test FTP server did not start";
    server.Put("HS_NET", "Net=90\r\n");
    Session session(80, 50, false, {{"vardelune.ini", server.SettingsSection() + "Tls=1\r\n"}});
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer(false)) << session.Dump();
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
    const std::string told = "vardelune: the shared table stays off: no secure FTP connection to 127.0.0.1 (";
    EXPECT_EQ(Occurrences(session.Output(), told), 1u)
        << session.Output().substr(session.Output().rfind("\x1b[?1049l"));
    EXPECT_EQ(server.Logins(), 0);
    for (const std::string& command : server.Commands()) EXPECT_FALSE(command.starts_with("USER")) << command;
}

}  // namespace
