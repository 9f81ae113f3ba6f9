// The game as `cmake --install` puts it into a staging prefix (VARDELUNE_BINARY
// starts the installed copy) shares its table through the FTP client module
// it finds below the prefix.
#include <gtest/gtest.h>

#include <string>

#include "support/ftp_server.h"
#include "support/terminal_session.h"

namespace {

using namespace e2e;

TEST(InstalledCopy, SharesItsTableThroughItsFtpClient) {
    ftp_test::FtpServer server;
    ASSERT_NE(server.Port(), 0) << "the test FTP server did not start";
    server.Put("HS_NET", "Net=90\r\n");
    Session session(80, 50, false, {{"config/vardelune/vardelune.ini", server.SettingsSection()}});
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer(true)) << session.Dump();
    EXPECT_NE(session.TableAtStart().find("Net=90"), std::string::npos) << session.TableAtStart();
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.ExitCode(), 0);
}

}  // namespace
