// The FTP settings as the game reads them from its settings file, on the
// offline twin: which host, port, user and password, and whether an
// operation tries the server at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/memory/twins.h"
#include "scores/global.h"
#include "support/ftp_operations.h"

namespace {

using namespace ftp_test;
namespace fs = std::filesystem;

class FtpSettingsTest : public ::testing::Test {
protected:
    FtpSettingsTest() { Global::Startup(); }

    platform::memory::Twins twins;
};

TEST_F(FtpSettingsTest, HostUserAndPasswordFromTheFtpSection) {
    struct Case {
        std::string settings;
        std::string host;  // empty: the settings are not usable
        uint16_t port = 21;
        std::string user = "ann";
        std::string password = "secret";
    };
    const Case cases[] = {
        {FtpSection("ftp.example.org", "ann", "secret"), "ftp.example.org"},
        {FtpSection("10.0.0.5:2121", "ann", "secret"), "10.0.0.5", 2121},
        {FtpSection("[::1]:65535", "ann", "secret"), "::1", 65535},
        {FtpSection("[::1]", "ann", "secret"), "::1"},
        {FtpSection("fe80::1", "ann", "secret"), "fe80::1"},
        {"[config]\r\nKeyboardP2=1\r\n[ftp]\r\n host = ftp.example.org:21 \r\nuser=ann\r\npassword=\"secret\"\r\n",
         "ftp.example.org"},
        // An empty password (anonymous FTP, say) and an empty user name (an anonymous login) are used.
        {FtpSection("ftp.example.org", "ann", ""), "ftp.example.org", 21, "ann", ""},
        {FtpSection("ftp.example.org", "anonymous", ""), "ftp.example.org", 21, "anonymous", ""},
        {FtpSection("ftp.example.org", "", "secret"), "ftp.example.org", 21, "", "secret"},
        {FtpSection("ftp.example.org:", "ann", "secret"), ""},
        {FtpSection("ftp.example.org:0", "ann", "secret"), ""},
        {FtpSection("ftp.example.org:65536", "ann", "secret"), ""},
        {FtpSection("ftp.example.org:21x", "ann", "secret"), ""},
        {FtpSection("[::1]2121", "ann", "secret"), ""},
        {FtpSection(":2121", "ann", "secret"), ""},
        {FtpSection("", "ann", "secret"), ""},
        {FtpSection("", "ann", ""), ""},
        {"[Ftp]\r\nUser=ann\r\nPassword=secret\r\n", ""},
        {"[Ftp]\r\nHost=ftp.example.org\r\nPassword=secret\r\n", ""},
        {"[Ftp]\r\nHost=ftp.example.org\r\nUser=ann\r\n", ""},
        {"[Config]\r\nHost=ftp.example.org\r\nUser=ann\r\nPassword=secret\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Put(Global::SettingsPath, c.settings);
        twins.inet.connects = 0;
        platform::FtpServer server = Settings();
        EXPECT_EQ(server.host, c.host);
        EXPECT_EQ(server.port, c.port);
        EXPECT_EQ(server.user, c.host.empty() ? "" : c.user);
        EXPECT_EQ(server.password, c.host.empty() ? "" : c.password);
        EXPECT_FALSE(FtpFileExists("HS_NET"));
        EXPECT_EQ(twins.inet.connects, c.host.empty() ? 0 : 1);
        EXPECT_EQ(lastProblem, "");
    }
    fs::remove(Global::SettingsPath);
    EXPECT_EQ(Settings().host, "");
    EXPECT_FALSE(FtpUpload(twins.system.PathOf("HS.txt")));
    EXPECT_EQ(twins.inet.connects, 0);
}

}  // namespace
