// The transfer-mode keys of the FTP settings (Passive, Tls, CaFile) as the
// backend receives them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console_screen.h"
#include "ftp/ftp_wininet.h"
#include "platform/memory/twins.h"
#include "scores/global.h"
#include "scores/internet_scores.h"
#include "support/exchange_fixture.h"

namespace {

namespace fs = std::filesystem;

// What the FTP operations get from the game: the settings file and a deadline
// well ahead.
FTPWininet::FtpContext Context() {
    // The deadline is a point in time, not a length, so operations run on one context share the
    // same 30 s.
    return {Global::SettingsPath, std::chrono::steady_clock::now() + std::chrono::seconds(30), {}};
}

// The keys are appended to the [Ftp] section, so each has to be a whole line with its own line
// end. Other modes are passed only to test the rule on who may read the file.
void WriteSettings(const std::string& ftpKeys, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(Global::SettingsPath, std::ios::binary)
        << "[Ftp]\r\nHost=ftp.example.org\r\nUser=snake\r\nPassword=secret\r\n"
        << ftpKeys;
    // Set explicitly because a new file's mode depends on the umask, and a file that others can
    // read is not used. The stream above has closed by now, so the contents are written.
    fs::permissions(Global::SettingsPath, mode);
}

// Keeps what it was asked to connect to, and reaches nothing.
class RecordingInet : public platform::Inet {
public:
    // The null result stands for a failed connection, so every operation on this backend fails;
    // tests look at what was asked, not at what came back.
    std::unique_ptr<platform::FtpConnection> Connect(const platform::FtpServer& server,
                                                     platform::FtpDeadline) override {
        asked.push_back(server);
        // The stored copy is kept without its password; the caller's object is const and stays as
        // it was.
        asked.back().password.clear();
        return nullptr;
    }
    // Empty unless a test sets failure, which means the backend has nothing to tell the user.
    std::string FailureToTell() const override { return failure; }

    std::vector<platform::FtpServer> asked;
    std::string failure;
};

using TransferModeSettings = ExchangeFixture<RecordingInet>;

TEST_F(TransferModeSettings, KeysReachTheBackendAsWritten) {
    // Cuts after the last slash: "/tmp/x/game.ini" gives "/tmp/x/". Without a slash, npos + 1
    // wraps to 0 and the result is empty, so a relative CaFile would stay as written.
    const std::string beside = Global::SettingsPath.substr(0, Global::SettingsPath.find_last_of('/') + 1);
    const struct {
        const char* keys;
        bool passive, tls;
        std::string caFile;
    } cases[] = {
        {"", false, false, ""},  // absent: active mode, plain, as always
        {"Passive=0\r\nTls=0\r\n", false, false, ""},
        {"Passive=1\r\n", true, false, ""},
        {"Tls=1\r\n", false, true, ""},
        {"Tls=1\r\nCaFile=/etc/ssl/own-ca.pem\r\n", false, true, "/etc/ssl/own-ca.pem"},
        {"Tls=1\r\nCaFile=own-ca.pem\r\n", false, true, beside + "own-ca.pem"},  // beside the settings file
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.keys);
        inet.asked.clear();
        // The settings are rewritten for every case and take effect at once, so an operation must
        // read the file anew and not rely on an earlier reading.
        WriteSettings(each.keys);
        FTPWininet::FtpContext context = Context();
        // False in every case because the backend connects to nothing; the point is the request it
        // recorded.
        EXPECT_FALSE(FTPWininet::FtpFileExists(context, "HS_NET"));
        EXPECT_EQ(context.problem, "");
        // Fatal, because the lines below index asked[0].
        ASSERT_EQ(inet.asked.size(), 1u);
        EXPECT_EQ(inet.asked[0].host, "ftp.example.org");
        EXPECT_EQ(inet.asked[0].passive, each.passive);
        EXPECT_EQ(inet.asked[0].tls, each.tls);
        EXPECT_EQ(inet.asked[0].caFile, each.caFile);
    }
}

// "Tls=yes" may mean TLS: the server is not used at all rather than reached
// in plain, and the user is told once.
TEST_F(TransferModeSettings, AValueOtherThan0Or1KeepsTheServerUnused) {
    for (const char* keys : {"Tls=yes\r\n", "Passive=true\r\n"}) {
        SCOPED_TRACE(keys);
        Global::Problems.clear();
        inet.asked.clear();
        WriteSettings(keys);
        FTPWininet::FtpContext context = Context();
        EXPECT_FALSE(FTPWininet::FtpFileExists(context, "HS_NET"));
        EXPECT_NE(context.problem.find("is neither 0 nor 1; the shared table was not used"), std::string::npos)
            << context.problem;
        HighScore::FetchInternetScores(Global::FilesDirectory());
        // The second fetch meets the same problem again, which must not add a second entry to
        // Problems.
        HighScore::FetchInternetScores(Global::FilesDirectory());
        // Covers all three operations above: the bad value stops each of them before the backend
        // is called.
        EXPECT_TRUE(inet.asked.empty());
        // The direct operation only returns its text; the fetches are what put it in Problems, in
        // the same words.
        EXPECT_EQ(Global::Problems, std::vector<std::string>{context.problem});
    }
}

// The file's owner-only rule holds whatever the new keys say.
TEST_F(TransferModeSettings, AFileOthersCanReadIsNotUsedForTlsEither) {
    WriteSettings("Tls=1\r\nPassive=1\r\n", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    FTPWininet::FtpContext context = Context();
    EXPECT_FALSE(FTPWininet::FtpFileExists(context, "HS_NET"));
    // The file is turned down before any connection is asked for, so its login never reaches the
    // backend.
    EXPECT_TRUE(inet.asked.empty());
    EXPECT_NE(context.problem.find("can be read or changed by others"), std::string::npos) << context.problem;
}

// What the backend says about a failed login (a secure one that could not
// be made, no FTP client at all) is told once; a failure it says nothing
// about, as of a server that does not answer, is not.
TEST_F(TransferModeSettings, WhatTheBackendTellsOfAFailureIsToldOnce) {
    WriteSettings("");
    FTPWininet::FtpContext plain = Context();
    EXPECT_FALSE(FTPWininet::FtpFileExists(plain, "HS_NET"));
    EXPECT_EQ(plain.problem, "");
    HighScore::FetchInternetScores(Global::FilesDirectory());
    EXPECT_TRUE(Global::Problems.empty());

    inet.failure = "no secure FTP connection to ftp.example.org (Requested SSL level failed)";
    WriteSettings("Tls=1\r\n");
    const std::string told = "the shared table stays off: " + inet.failure;
    FTPWininet::FtpContext exists = Context(), download = Context();
    EXPECT_FALSE(FTPWininet::FtpFileExists(exists, "HS_NET"));
    EXPECT_EQ(exists.problem, told);
    EXPECT_EQ(FTPWininet::FtpDownload(download, "HS_NET", Global::FilesDirectory() + "copy", 1 << 16),
              platform::FtpGet::Failed);
    EXPECT_EQ(download.problem, told);
    HighScore::FetchInternetScores(Global::FilesDirectory());
    HighScore::PublishInternetScores();
    ASSERT_EQ(Global::Problems.size(), 2u) << "the reason once, and that the new entry waits";
    EXPECT_EQ(Global::Problems[0], told);
    EXPECT_TRUE(Global::Problems[1].starts_with("the shared table has not taken the new high score yet"));
}

}  // namespace
