// The hosting example that the server package ships, tried for real: vsftpd
// started from it (support/example_vsftpd.h says what a run changes), the
// merge tool run as the account inside the unit's sandbox (set up by hand:
// support/merge_unit_sandbox.sh), two copies of the built game sharing the
// table, and a player who tries to get out of the table's folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/example_vsftpd.h"
#include "support/score_tables.h"
#include "support/terminal_session.h"

namespace {

using namespace e2e;
using hosting_test::ExampleVsftpd;
namespace fs = std::filesystem;

// The sandbox needs mount and network namespaces, which a container may withhold.
std::string SandboxMissing() {
    const auto tried = command_test::Run({"unshare", "--mount", "--net", "--ipc", "--uts", "true"});
    return tried.Ok() ? "" : "the unit's sandbox needs mount and network namespaces: " + tried.output;
}

#define SANDBOX_OR_SKIP()                                                                            \
    do {                                                                                             \
        if (const std::string missing = SandboxMissing(); !missing.empty()) GTEST_SKIP() << missing; \
    } while (false)

#define START_OR_SKIP(server)                                         \
    do {                                                              \
        if ((server).NeedsRoot()) GTEST_SKIP() << (server).Problem(); \
        ASSERT_NE((server).Port(), 0) << (server).Problem();          \
    } while (false)

// A plain FTP client that sends what it is told, as a player with the
// account's password could: one control connection, passive transfers.
class RawFtp {
public:
    explicit RawFtp(uint16_t port) : control_(tls_test::ConnectLoopback(port)) {
        if (control_ >= 0) greeting_ = Reply();
    }
    ~RawFtp() {
        if (control_ >= 0) close(control_);
    }
    RawFtp(const RawFtp&) = delete;
    RawFtp& operator=(const RawFtp&) = delete;

    const std::string& Greeting() const { return greeting_; }

    // The server's whole reply to `command`.
    std::string Send(const std::string& command) {
        const std::string line = command + "\r\n";
        if (write(control_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
        return Reply();
    }

    // STOR of `bytes` as `name`: the reply to STOR, then the end-of-transfer reply when it was let through.
    std::string Store(const std::string& name, const std::string& bytes) {
        const std::string passive = Send("EPSV");
        const std::size_t bar = passive.find("|||");
        if (!passive.starts_with("229") || bar == std::string::npos) return "no EPSV: " + passive;
        const int data = tls_test::ConnectLoopback(static_cast<uint16_t>(std::stoi(passive.substr(bar + 3))));
        std::string reply = Send("STOR " + name);
        if (reply.starts_with("150")) {
            (void)!write(data, bytes.data(), bytes.size());
            close(data);
            return reply + Reply();
        }
        close(data);
        return reply;
    }

private:
    // One reply, its continuation lines ("123-") included, up to "123 ".
    std::string Reply() {
        std::string reply;
        for (;;) {
            const std::size_t end = pending_.find("\r\n");
            if (end != std::string::npos) {
                const std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 2);
                reply += line + "\n";
                if (line.size() >= 4 && line[3] == ' ' && reply.compare(0, 3, line, 0, 3) == 0) return reply;
                continue;
            }
            char buffer[512];
            const ssize_t got = read(control_, buffer, sizeof buffer);
            if (got <= 0) return reply;
            pending_.append(buffer, static_cast<size_t>(got));
        }
    }

    int control_;
    std::string greeting_, pending_;
};

// Every path below `root` with its contents, but the server's log.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == "vsftpd.log") continue;
        tree[entry.path().string()] = entry.is_regular_file() ? Slurp(entry.path()) : "(folder)";
    }
    return tree;
}

// The merge tool, as the account in the unit's sandbox, watching the table's folder.
child_test::ChildProcess SandboxedMerge(const ExampleVsftpd& server) {
    return child_test::ChildProcess({MERGE_SANDBOX_SCRIPT, server.User(), server.Table().string(),
                                     VARDELUNE_MERGE_BINARY, server.Table().string(), "--watch", "1"},
                                    server.Root() / "merge.log");
}

std::string FtpSection(const ExampleVsftpd& server, const std::string& host, const std::string& extra) {
    return "[Ftp]\r\nHost=" + host + ":" + std::to_string(server.Port()) + "\r\nUser=" + server.User() +
           "\r\nPassword=" + server.Password() + "\r\n" + extra;
}

TEST(HostingExample, TwoPlayersShareTheTableActiveAndPassive) {
    ExampleVsftpd server(HOSTING_EXAMPLES, {});
    START_OR_SKIP(server);
    SANDBOX_OR_SKIP();
    // "Low=-1" lets a score of 0 rank.
    server.Put("HS_NET", Table({"Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0",
                                "Empty=0", "Low=-1"}));
    child_test::ChildProcess merger = SandboxedMerge(server);
    ASSERT_TRUE(merger.Started());

    Session ann(80, 50, false, {{"vardelune.ini", FtpSection(server, "127.0.0.1", "")}});
    Session bob(80, 50, false, {{"vardelune.ini", FtpSection(server, "127.0.0.1", "Passive=1\r\n")}});
    ASSERT_TRUE(ann.Started()) << ann.Error();
    ASSERT_TRUE(bob.Started()) << bob.Error();
    ASSERT_TRUE(ann.StartOnePlayer(true)) << ann.Dump() << server.Log();
    ASSERT_TRUE(bob.StartOnePlayer(true)) << bob.Dump() << server.Log();
    ASSERT_TRUE(PlayToHighScore(ann, "Ann", true, [&] { return ann.Text(38, 22, 5) == "Ann=0"; })) << server.Log();
    ASSERT_TRUE(PlayToHighScore(bob, "Bob", true, [&] {
        return bob.Text(38, 22, 5) == "Ann=0" && bob.Text(38, 23, 5) == "Bob=0";
    })) << server.Log();

    const std::string both = Table(
        {"Ann=0", "Bob=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0"});
    EXPECT_EQ(Slurp(server.Table() / "HS_NET"), both);
    for (const std::string& name : ftp_test::NamesIn(server.Table()))
        EXPECT_FALSE(IsUpload(name)) << name << " left behind";
    // The example lets through every command the game sends.
    for (const std::string& reply : server.Replies()) EXPECT_FALSE(reply.starts_with("550")) << reply;

    merger.Signal(SIGTERM);
    EXPECT_EQ(merger.Wait(5), 0);
    const std::string log = merger.Output();
    EXPECT_EQ(Occurrences(log, "merged {"), 2u) << log;
    // Its directory events and read leases work inside the sandbox.
    EXPECT_EQ(log.find("read lease or quiet period only"), std::string::npos) << log;
    EXPECT_EQ(log.find("without leases"), std::string::npos) << log;
}

TEST(HostingExample, TlsLinesServeTheGame) {
    ExampleVsftpd::Options withTls;
    withTls.tls = true;
    ExampleVsftpd server(HOSTING_EXAMPLES, withTls);
    START_OR_SKIP(server);
    server.Put("HS_NET", "Net=90\r\n");
    Session session(80, 50, false,
                    {{"vardelune.ini", FtpSection(server, tls_test::VsftpdServer::HostName,
                                                  "Tls=1\r\nCaFile=" + server.CaFile().string() + "\r\n")}});
    ASSERT_TRUE(session.Started()) << session.Error();
    ASSERT_TRUE(session.StartOnePlayer(true)) << session.Dump() << server.Log();
    EXPECT_NE(session.TableAtStart().find("Net=90"), std::string::npos) << session.TableAtStart();
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForExit());

    // Without TLS, the example's server lets no one log in.
    RawFtp plain(server.Port());
    EXPECT_TRUE(plain.Send("USER " + server.User()).starts_with("530")) << server.Log();
}

TEST(HostingExample, EscapesFromTheTableFolderAreRefused) {
    ExampleVsftpd server(HOSTING_EXAMPLES, {});
    START_OR_SKIP(server);
    server.Put("HS_NET", Table({"Ann=5"}));
    const auto before = Tree(server.Root());

    RawFtp player(server.Port());
    ASSERT_TRUE(player.Greeting().starts_with("220")) << player.Greeting();
    player.Send("USER " + server.User());
    ASSERT_TRUE(player.Send("PASS " + server.Password()).starts_with("230")) << server.Log();
    ASSERT_TRUE(player.Send("TYPE I").starts_with("200"));
    // Each is refused, or kept in the FTP root under the name given (an
    // absolute path is taken in the FTP root, which is the folder).
    const std::vector<std::pair<std::string, std::string>> stores = {
        {"../.profile", ""},          // the account's home
        {"../../home/.profile", ""},  // the same by another way
        {".bashrc", ""},              // a dot file in the folder
        {"sub/x", ""},                // a folder below
        {"../up", "up"},              // the folder above
        {"/../../top", "top"},        // above the FTP root
    };
    for (const auto& [name, keptAs] : stores) {
        const std::string reply = player.Store(name, "echo escaped\n");
        if (keptAs.empty()) EXPECT_TRUE(reply.starts_with("5")) << "STOR " << name << ": " << reply;
        else
            EXPECT_EQ(ftp_test::ReadWhole(server.Table() / keptAs), "echo escaped\n")
                << "STOR " << name << ": " << reply;
    }
    for (const std::string command :
         {"MKD x", "MKD ../x", "RMD .", "DELE HS_NET", "RNFR HS_NET", "RNTO ../HS_NET", "SITE CHMOD 777 HS_NET",
          "SITE CHMOD 777 ..", "CWD ..", "CWD ../..", "APPE HS_NET", "STOU"}) {
        const std::string reply = player.Send(command);
        // CWD .. is let through, and stays in the FTP root.
        if (std::string_view(command).starts_with("CWD")) {
            EXPECT_EQ(player.Send("PWD").substr(0, 8), "257 \"/\" ") << command;
            continue;
        }
        EXPECT_TRUE(reply.starts_with("5")) << command << ": " << reply;
    }
    // What the game does still works: an upload in the folder.
    const std::string upload = "{0A1B2C3D-0A1B-0A1B-0A1B-0A1B2C3D4E5F}";
    EXPECT_TRUE(player.Store(upload, "Eve=1\r\n").find("\n226") != std::string::npos) << server.Log();
    player.Send("QUIT");

    auto after = Tree(server.Root());
    EXPECT_EQ(after.erase((server.Table() / upload).string()), 1u);
    for (const std::string kept : {"up", "top"}) EXPECT_EQ(after.erase((server.Table() / kept).string()), 1u);
    EXPECT_EQ(after, before) << "nothing else changed";

    // No shell for the account: its shell is nologin, and su to it runs nothing.
    const passwd* account = getpwnam(server.User().c_str());
    ASSERT_NE(account, nullptr);
    EXPECT_STREQ(account->pw_shell, "/usr/sbin/nologin");
    for (const std::vector<std::string>& login : {std::vector<std::string>{"su", server.User(), "-c", "echo escaped"},
                                                  {"su", "-l", server.User(), "-c", "echo escaped"}}) {
        const auto result = command_test::Run(login);
        EXPECT_NE(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find("escaped"), std::string::npos) << result.output;
    }
}

TEST(MergeUnitSandbox, HoldsTheToolToItsFolder) {
    ExampleVsftpd server(HOSTING_EXAMPLES, {});
    START_OR_SKIP(server);
    SANDBOX_OR_SKIP();
    // A folder of the account's own beside the table, and the system's shared
    // writable one: both writable outside the sandbox.
    const fs::path own = server.Root() / "own";
    fs::create_directory(own);
    command_test::Run({"chown", server.User() + ":", own.string()});
    const std::string probe =
        "cd \"$1\"; id -u; grep -E '^(NoNewPrivs|CapBnd|CapEff)' /proc/self/status;"
        "echo x > in-folder && echo wrote folder;"
        "{ echo x > \"$2/x\"; } 2>/dev/null && echo wrote own;"
        "{ echo x > /run/lock/vardelune-sandbox-$$; } 2>/dev/null && echo wrote system;"
        "(exec 3<>/dev/tcp/127.0.0.1/$3) 2>/dev/null && echo reached network;"
        "find /home /root -mindepth 1 2>/dev/null | wc -l;"
        "ls /proc/1 /proc/sys >/dev/null 2>&1 || echo hidden processes";
    const auto result =
        command_test::Run({MERGE_SANDBOX_SCRIPT, server.User(), server.Table().string(), "/bin/bash", "-c", probe,
                           "probe", server.Table().string(), own.string(), std::to_string(server.Port())});
    ASSERT_TRUE(result.Ok()) << result.output;
    const std::string expected = std::to_string(getpwnam(server.User().c_str())->pw_uid) +
                                 "\n"
                                 "CapEff:\t0000000000000000\n"
                                 "CapBnd:\t0000000000000000\n"
                                 "NoNewPrivs:\t1\n"
                                 "wrote folder\n"
                                 "0\n"
                                 "hidden processes\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_TRUE(fs::exists(server.Table() / "in-folder"));
    EXPECT_FALSE(fs::exists(own / "x"));
}

}  // namespace
