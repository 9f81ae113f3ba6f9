// The FTP operations over libcurl against a real server on the loopback, the
// dead servers they must give up on in time, and the rule that keeps the
// password of the FTP settings private, on both system backends.
#include "ftp/ftp_wininet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/curl_inet.h"
#include "platform/linux/linux_system.h"
#include "platform/memory/twins.h"
#include "scores/global.h"
#include "support/ftp_operations.h"
#include "support/ftp_server.h"

namespace {

using namespace ftp_test;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

bool FtpDownload(const std::string& remoteName, const std::string& localPath) {
    return WithContext([&](auto& context) {
        return FTPWininet::FtpDownload(context, remoteName, localPath, 1 << 16) == platform::FtpGet::Done;
    });
}

// A score file with every kind of byte a text-mode transfer would change.
const std::string Table("Bob=12\r\nAnn=3\n\r\0\xff\x80=0\r\n", 22);

// A file that cannot be opened also gives an empty string, so a test expecting "" has to show by
// other means that the file exists.
std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Times with the steady clock and returns fractional seconds, so limits such as 0.1 can be
// compared directly.
template <typename Operation>
double SecondsOf(Operation operation) {
    auto start = std::chrono::steady_clock::now();
    operation();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The game's files on the in-memory twins, with the curl backend installed in
// place of the offline one.
class FtpFixture : public ::testing::Test {
protected:
    FtpFixture() {
        Global::Startup();
        platform::Services services = platform::InstalledServices();
        services.inet = &inet;
        platform::InstallServices(services);
    }
    ~FtpFixture() override { platform::InstallServices(twins.All()); }

    // Put's default mode matters here: the file holds a password, which would not be used if group
    // or others could access the file.
    void UseServer(uint16_t port, const std::string& password) {
        Put(Global::SettingsPath, FtpSection("127.0.0.1:" + std::to_string(port), ftp_test::FtpServer::User, password));
    }

    platform::memory::Twins twins;
    // Declared after the twins and so destroyed before them; the destructor has by then put the
    // twins' own backend back.
    platform::linux_os::CurlInet inet;
};

// Google Test builds a new fixture for each test, so the server's files, command log and counts of
// logins and sessions start afresh. The port check sits in SetUp rather than the constructor
// because a fatal assertion needs a void function to return from; when it fails there, the test
// body is skipped.
class LiveServer : public FtpFixture {
protected:
    void SetUp() override {
        ASSERT_NE(server.Port(), 0) << "the test FTP server did not start";
        UseServer(server.Port(), server.Password());
    }

    ftp_test::FtpServer server;
};

TEST_F(LiveServer, ListingKeepsEveryEntryTrimmedInTheServersOrder) {
    // Maps each name as stored on the server to the name the client should report. The lookup with
    // at() below would throw on a server entry that is not listed here.
    const std::map<std::string, std::string> trimmed = {{"HS_NET", "HS_NET"},
                                                        {"  spaced score  ", "spaced score"},
                                                        {"\ttabbed\t", "tabbed"},
                                                        {"readme.txt", "readme.txt"},
                                                        {"archive", "archive"}};
    for (const auto& [name, _] : trimmed) server.Put(name, "x");
    // The loop above made "archive" a plain file; it has to go before a directory can take the
    // same name.
    fs::remove(server.Home() / "archive");
    fs::create_directory(server.Home() / "archive");  // directories are listed like files

    // This server lists in byte order; trimmed, the names are in no order the client would make.
    Names expected;
    // The sort is on the raw names, the trimming comes after. Tab (0x09) sorts before space
    // (0x20), then 'H' (0x48), 'a' (0x61) and 'r' (0x72), which gives tabbed, spaced score,
    // HS_NET, archive, readme.txt.
    for (const std::string& name : Sorted(server.Names())) expected.push_back(trimmed.at(name));
    // Checks the test's own data: a client that sorted the trimmed names by bytes would start with
    // HS_NET, so such a sort cannot pass unnoticed.
    ASSERT_EQ(expected, (Names{"tabbed", "spaced score", "HS_NET", "archive", "readme.txt"}));
    auto connection = platform::inet().Connect(Settings(), Soon());
    ASSERT_TRUE(connection);
    EXPECT_EQ(FTPWininet::FtpListFiles(*connection), expected);
    EXPECT_EQ(FTPWininet::FtpListFiles(*connection), expected);  // the connection stays usable
}

TEST_F(LiveServer, NamesAreFoundWithoutRegardToCase) {
    // Byte order lists Bravo, Delta and HS_NET ahead of alpha and charlie, so a lookup relying on
    // a case-blind order of the listing could miss names that are there.
    for (const char* name : {"HS_NET", "  spaced score  ", "{00000000-0000-4000-8000-00000000000A}", "alpha", "Bravo",
                             "charlie", "Delta", "echo", "readme.txt"})
        server.Put(name, "x");
    // Only the server's side is trimmed: the stored "  spaced score  " is found as "spaced score"
    // but not under its own padded spelling. Matches must be whole, so "HS_NE" and "readme" find
    // nothing.
    const std::pair<const char*, bool> lookups[] = {
        {"hs_net", true},
        {"HS_NET", true},
        {"Hs_Net", true},
        {"HS_NE", false},
        {"HS_NET ", false},  // the name asked for is taken as given
        {"spaced score", true},
        {"SPACED SCORE", true},
        {"  spaced score  ", false},
        {"{00000000-0000-4000-8000-00000000000a}", true},
        {"bravo", true},
        {"DELTA", true},
        {"Echo", true},
        {"README.TXT", true},
        {"readme", false},
        {"", false},
        {"foxtrot", false},
    };
    for (auto [name, found] : lookups) EXPECT_EQ(FtpFileExists(name), found) << '"' << name << '"';
}

TEST_F(LiveServer, EmptyDirectoryListsNothing) {
    auto connection = platform::inet().Connect(Settings(), Soon());
    ASSERT_TRUE(connection);
    // The vector starts with an entry so that the check below shows ListNames replacing old
    // contents even when there is nothing to list.
    Names raw = {"stale"};
    EXPECT_TRUE(connection->ListNames(raw));  // a listing that worked, of nothing
    EXPECT_EQ(raw, Names{});
    EXPECT_EQ(FTPWininet::FtpListFiles(*connection), Names{});
    for (const char* name : {"HS_NET", "hs_net", "", "."}) EXPECT_FALSE(FtpFileExists(name)) << name;
}

TEST_F(LiveServer, UploadStoresTheBareFileNameInTheLoginDirectory) {
    EXPECT_FALSE(FtpUpload(twins.system.PathOf("up/missing")));
    EXPECT_FALSE(FtpUpload(twins.system.PathOf("up")));  // a directory is no file
    // The remote name is what follows the last slash, backslash or colon. On Linux the latter two
    // are ordinary characters of a file name, so "C:score.txt" is one local file that arrives as
    // "score.txt".
    const std::pair<const char*, const char*> uploads[] = {
        {"up/deeper/{00000000-0000-4000-8000-000000000001}", "{00000000-0000-4000-8000-000000000001}"},
        {"up/C:score.txt", "score.txt"},
        {"up/dir\\HS copy", "HS copy"},
    };
    Names remoteNames;
    for (auto [localName, remoteName] : uploads) {
        // Each file ends in its own remote name, so contents stored under the wrong name would be
        // noticed.
        Put(twins.system.PathOf(localName), Table + remoteName);
        EXPECT_TRUE(FtpUpload(twins.system.PathOf(localName))) << localName;
        EXPECT_EQ(server.Contents(remoteName), Table + remoteName);
        remoteNames.push_back(remoteName);
    }
    EXPECT_EQ(Sorted(server.Names()), Sorted(remoteNames));
}

// What another account may plant at the upload's path: a pipe (whose open
// would wait for a writer), a link to a file, a second name of a file.
TEST_F(LiveServer, UploadOfAnythingButARegularFileOfOneNameFailsAtOnceSendingNothing) {
    const std::string target = twins.system.PathOf("up/elsewhere");
    Put(target, Table);
    const std::string pipe = twins.system.PathOf("up/pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(target, twins.system.PathOf("up/link"));
    // The hard link raises the link count of the one underlying file to 2, so both of its names,
    // "up/second" and "up/elsewhere", must be refused, although each is a regular file.
    fs::create_hard_link(target, twins.system.PathOf("up/second"));

    // A reader left waiting on the pipe is let go after 5 s, so a fault shows
    // as a slow upload rather than a test that never ends.
    std::atomic<bool> done = false;
    // The fatal checks all come before this thread starts. One placed between here and the join
    // would return from the test with the thread still joinable, and destroying it then ends the
    // whole program.
    std::thread release([&] {
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (; !done; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            // With O_NONBLOCK, opening a pipe for writing fails at once when nobody is reading, so
            // this loop cannot hang itself. When a reader is waiting, the open lets it through and
            // the close gives it end of file.
            const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) close(writer);
        }
    });
    for (const char* name : {"up/pipe", "up/link", "up/second", "up/elsewhere"}) {
        // The limit of 4 s lies below the 5 s after which the helper steps in, so an upload that
        // had to be released cannot pass.
        const double seconds = SecondsOf([&] { EXPECT_FALSE(FtpUpload(twins.system.PathOf(name))) << name; });
        EXPECT_LT(seconds, 4.0) << name;  // a login, no wait on the pipe
    }
    // Must be set before the join, since the helper's second loop has no other way to end.
    done = true;
    release.join();

    EXPECT_EQ(server.Names(), Names{});
    for (const std::string& command : server.Commands()) EXPECT_FALSE(command.starts_with("STOR")) << command;
}

TEST_F(LiveServer, DownloadReplacesTheLocalFileOrLeavesItAsItWas) {
    const std::string local = twins.system.PathOf("HS_NET");
    // Longer than the 22 bytes of Table, so a download that overwrote without truncating would
    // leave a tail behind.
    Put(local, "an older, longer table\r\nthat must go entirely\r\n");
    server.Put("HS_NET", Table);
    server.Put("empty", "");
    // Lists the directory anew at each call, sorted because directory iteration promises no order.
    const auto localNames = [&] {
        Names names;
        for (const auto& entry : fs::directory_iterator(twins.system.Directory()))
            names.push_back(entry.path().filename().string());
        return Sorted(names);
    };
    const Names before = localNames();

    // Unlike the existence check, which ignores case, a download asks the server for the name
    // exactly as given.
    EXPECT_FALSE(FtpDownload("hs_net", local));  // the server's names keep their case
    EXPECT_TRUE(FtpDownload("HS_NET", local));
    EXPECT_EQ(Contents(local), Table);
    EXPECT_FALSE(FtpDownload("missing", local));
    EXPECT_EQ(Contents(local), Table);
    EXPECT_TRUE(FtpDownload("empty", local));
    EXPECT_EQ(Contents(local), "");
    // The list from before includes HS_NET, so this also shows that the empty download left a file
    // of no bytes rather than none.
    EXPECT_EQ(localNames(), before);  // no partial file left beside it
}

TEST_F(LiveServer, RemoteNamesThatAreNoPlainFileNameAreRefusedBeforeAnyLogin) {
    server.Put("HS_NET", Table);
    const std::string local = twins.system.PathOf("copy");
    Put(local, "kept");
    // FTP commands end at a line break, so "HS_NET\r\nDELE HS_NET" would reach the server as two
    // commands, the second a deletion. The name with a zero byte is built with its length, 6; from
    // a bare literal it would stop at "HS".
    const std::string refused[] = {"",           ".",          "..",
                                   "sub/HS_NET", "/HS_NET",    "HS_NET\r\nDELE HS_NET",
                                   "HS\tNET",    "HS_NET\x7f", std::string("HS\0NET", 6)};
    for (const std::string& name : refused) EXPECT_FALSE(FtpDownload(name, local)) << '"' << name << '"';
    // The remote name of an upload is the local file's name: a line break there too.
    Put(twins.system.PathOf("up/x\r\nDELE HS_NET"), Table);
    Put(twins.system.PathOf("up/x\x01"), Table);
    // The last two paths yield the remote names ".." and an empty one, which are refused just like
    // the control characters.
    for (const char* path : {"up/x\r\nDELE HS_NET", "up/x\x01", "up/..", "up/"})
        EXPECT_FALSE(FtpUpload(twins.system.PathOf(path))) << '"' << path << '"';

    // Zero sessions, not just zero logins: the names are checked before a connection is opened,
    // for uploads as well as downloads.
    EXPECT_EQ(server.Sessions(), 0);
    EXPECT_EQ(server.Names(), Names{"HS_NET"});
    EXPECT_EQ(Contents(local), "kept");
    EXPECT_TRUE(FtpDownload("HS_NET", local));  // the same server, with a plain name
    EXPECT_EQ(Contents(local), Table);
}

TEST_F(LiveServer, EachOperationIsOneLoginInActiveModeWithBinaryTransfers) {
    server.Put("HS_NET", Table);
    Put(twins.system.PathOf("{00000000-0000-4000-8000-000000000002}"), Table);
    ASSERT_TRUE(FtpFileExists("HS_NET"));
    ASSERT_TRUE(FtpDownload("HS_NET", twins.system.PathOf("copy")));
    ASSERT_TRUE(FtpUpload(twins.system.PathOf("{00000000-0000-4000-8000-000000000002}")));

    EXPECT_EQ(server.Logins(), 3);
    EXPECT_EQ(server.Sessions(), 3);
    Names commands;
    // Reads the commands vector by reference, so each pass of the loop below counts in the log it
    // has just fetched.
    const auto count = [&](const std::string& prefix) {
        return std::count_if(commands.begin(), commands.end(),
                             [&](const std::string& command) { return command.starts_with(prefix); });
    };
    // The logout does not wait for the answer to QUIT: the server may log it
    // a moment after the operation has returned.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        commands = server.Commands();
        if (count("QUIT") >= 3 || std::chrono::steady_clock::now() >= patience) break;
    }
    EXPECT_EQ(count("USER "), 3);
    EXPECT_EQ(count("QUIT"), 3);
    EXPECT_EQ(count("PASV") + count("EPSV"), 0);
    // One offer for each of the three transfers. A client that had EPRT turned down and then fell
    // back to PORT would raise the sum above 3.
    EXPECT_EQ(count("EPRT ") + count("PORT "), 3);  // the client offered each data connection
    EXPECT_EQ(count("NLST"), 1);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "NLST"), commands.end());  // no pattern
    EXPECT_EQ(count("CWD"), 0);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "RETR HS_NET"), commands.end());
    const std::string store = "STOR {00000000-0000-4000-8000-000000000002}";
    EXPECT_NE(std::find(commands.begin(), commands.end(), store), commands.end());
    // The download and the upload, one each.
    EXPECT_EQ(count("TYPE I"), 2);
    EXPECT_EQ(count("TYPE A"), 1);  // the listing only
}

TEST_F(LiveServer, ConnectionsShareNothing) {
    platform::FtpServer account = Settings();
    auto first = inet.Connect(account, Soon());
    auto second = inet.Connect(account, Soon());
    ASSERT_TRUE(first && second);
    Names names;
    EXPECT_TRUE(first->ListNames(names));
    EXPECT_TRUE(second->ListNames(names));
    // Closing the first connection must not disturb the second. The count of 2 below shows that
    // the later listing used the login it already had.
    first.reset();
    EXPECT_TRUE(second->ListNames(names));
    EXPECT_EQ(server.Logins(), 2);
}

TEST_F(LiveServer, RefusedLoginFailsEveryOperation) {
    server.Put("HS_NET", Table);
    Put(twins.system.PathOf("mine"), Table);
    UseServer(server.Port(), server.Password() + "x");

    // A refused login gives an empty connection, just as an unreachable server does.
    EXPECT_FALSE(inet.Connect(Settings(), Soon()));
    EXPECT_FALSE(FtpFileExists("HS_NET"));
    EXPECT_FALSE(FtpDownload("HS_NET", twins.system.PathOf("copy")));
    EXPECT_FALSE(FtpUpload(twins.system.PathOf("mine")));
    EXPECT_FALSE(fs::exists(twins.system.PathOf("copy")));
    EXPECT_EQ(server.Logins(), 0);
    // Four attempts, four sessions: each operation reaches the server once and does not retry a
    // refused password. Logins() counts only those that succeeded, hence the 0 above.
    EXPECT_EQ(server.Sessions(), 4);
}

TEST_F(LiveServer, EmptyHostFailsAtOnceWithoutTouchingTheNetwork) {
    server.Put("HS_NET", Table);
    Put(twins.system.PathOf("mine"), Table);
    Put(Global::SettingsPath, FtpSection("", ftp_test::FtpServer::User, server.Password()));
    double seconds = SecondsOf([&] {
        EXPECT_FALSE(FtpFileExists("HS_NET"));
        EXPECT_FALSE(FtpDownload("HS_NET", twins.system.PathOf("copy")));
        EXPECT_FALSE(FtpUpload(twins.system.PathOf("mine")));
        // Goes straight to the backend with an empty host, since the three calls before it may
        // already stop at the settings.
        EXPECT_FALSE(inet.Connect(
            {.host = "", .port = 21, .user = "player", .password = "pw", .passive = false, .tls = false, .caFile = ""},
            Soon()));
    });
    std::printf("four operations with an empty host: %.3f ms\n", seconds * 1e3);
    EXPECT_LT(seconds, 0.1);
    EXPECT_EQ(server.Sessions(), 0);
}

// The servers that must be given up on in time.
class FtpTiming : public FtpFixture {};

TEST_F(FtpTiming, DeadServerIsGivenUpWithinTheConnectLimit) {
    ftp_test::SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    const std::pair<const char*, uint16_t> servers[] = {{"nothing listening", ftp_test::UnusedPort()},
                                                        {"a listener that never answers", silent.Port()}};
    const double limit = std::chrono::duration<double>(inet.Limits().connect).count();
    for (auto [what, port] : servers) {
        UseServer(port, "pw");
        bool found = true;
        double seconds = SecondsOf([&] { found = FtpFileExists("HS_NET"); });
        std::printf("%s: given up after %.3f s\n", what, seconds);
        EXPECT_FALSE(found) << what;
        EXPECT_LT(seconds, limit + 1.0) << what;
    }
}

// Both system backends: the twin the game's tests run on, and the real one.
class SettingsFileModes : public ::testing::Test {
protected:
    SettingsFileModes() { Global::Startup(); }

    template <typename Check>
    void OnEachSystem(Check check) {
        platform::System* const systems[] = {&twins.system, &linuxSystem};
        for (platform::System* system : systems) {
            SCOPED_TRACE(system == &linuxSystem ? "Linux system" : "twin system");
            platform::Services services = platform::InstalledServices();
            services.system = system;
            platform::InstallServices(services);
            check();
            fs::remove(Global::SettingsPath);
        }
        platform::InstallServices(twins.All());
    }

    platform::memory::Twins twins;
    platform::linux_os::LinuxSystem linuxSystem;
};

TEST_F(SettingsFileModes, PasswordInAFileOthersMayAccessIsNotUsed) {
    using enum fs::perms;
    const std::string problem =
        Global::SettingsPath +
        " can be read or changed by others; the FTP password in it was not used (make it private to its owner)";
    struct Case {
        fs::perms mode;
        std::string settings;
        bool used;
        bool reported;
    };
    // Any access by group or others, even write alone, rules out a file with a password in it.
    // That is reported even when the host is empty, because the password is exposed all the same.
    // With an empty password there is nothing to keep private, so mode 0644 is accepted.
    const Case cases[] = {
        {owner_read | owner_write, FtpSection("ftp.example.org", "ann", "secret"), true, false},
        {owner_read, FtpSection("ftp.example.org", "ann", "secret"), true, false},
        {owner_read | owner_write | group_read, FtpSection("ftp.example.org", "ann", "secret"), false, true},
        {owner_read | owner_write | others_read, FtpSection("ftp.example.org", "ann", "secret"), false, true},
        {owner_read | owner_write | group_write, FtpSection("ftp.example.org", "ann", "secret"), false, true},
        {owner_read | owner_write | group_read | others_read, FtpSection("", "ann", "secret"), false, true},
        {owner_read | owner_write | group_read | others_read, FtpSection("ftp.example.org", "ann", ""), true, false},
    };
    OnEachSystem([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.settings + " mode " + std::to_string(static_cast<int>(c.mode)));
            Put(Global::SettingsPath, c.settings, c.mode);
            twins.inet.connects = 0;
            EXPECT_FALSE(FtpFileExists("HS_NET"));
            EXPECT_EQ(lastProblem, c.reported ? problem : "");
            EXPECT_FALSE(FtpDownload("HS_NET", twins.system.PathOf("copy")));
            EXPECT_EQ(lastProblem, c.reported ? problem : "");
            // The existence check and the download connect once each, hence 2; with a refused file
            // neither gets as far as connecting.
            EXPECT_EQ(twins.inet.connects, c.used ? 2 : 0);
            EXPECT_EQ(Global::Problems, Names{}) << "the FTP operations only return it";
        }
    });
}

TEST_F(SettingsFileModes, RewritingAtExitKeepsTheOwnerOnlyModeAndTheFtpSection) {
    using enum fs::perms;
    const std::string ftp =
        "; the server of the shared table\r\n" + FtpSection("ftp.example.org:2121", "ann", "secret");
    const std::string config = "\r\n[Config]\r\nKeyboardP2=";
    OnEachSystem([&] {
        Global::KeyboardP2 = 1;
        Global::SaveSettings();  // a new file
        EXPECT_EQ(fs::status(Global::SettingsPath).permissions(), owner_read | owner_write);
        EXPECT_EQ(Contents(Global::SettingsPath), "[Config]\r\nKeyboardP2=1\r\n");

        // Modes 0600 and 0644: saving neither widens a private file nor tightens one that others
        // may read.
        for (fs::perms mode : {owner_read | owner_write, owner_read | owner_write | group_read | others_read}) {
            Put(Global::SettingsPath, ftp + config + "0\r\n", mode);
            Global::LoadSettings();
            // The file says 0 while memory still holds 1 from before, so this shows that the value
            // was really loaded; setting it back to 1 then gives the save something to change.
            EXPECT_EQ(Global::KeyboardP2, 0);
            Global::KeyboardP2 = 1;
            Global::SaveSettings();
            // Compared as a whole: only the digit after KeyboardP2= differs, while the comment
            // line, the Ftp section, the blank line and the line ends stay byte for byte.
            EXPECT_EQ(Contents(Global::SettingsPath), ftp + config + "1\r\n");
            EXPECT_EQ(fs::status(Global::SettingsPath).permissions(), mode);  // an existing file keeps its own
        }
        EXPECT_EQ(Global::Problems, Names{});
    });
}

}  // namespace
