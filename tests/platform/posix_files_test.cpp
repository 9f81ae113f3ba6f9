// The shared crash-safe file helpers, on a temporary directory that another
// account's planted links, pipes and leftovers are simulated in.
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh tree with two directories. `dir` is held open as a descriptor, which the
// helpers work relative to, while `outside` stands for files that a link planted in `dir` could
// reach. The tests plant files and look at the results by path, through std::filesystem, so what
// they check does not come from the helpers' own view.
class PosixFiles : public ::testing::Test {
protected:
    PosixFiles() {
        std::random_device random;
        // create_directory returns false for a name that is already taken, so the loop draws
        // another number until the directory is new. The destructor relies on this: it deletes the
        // whole tree, which must hold nothing but the test's own files.
        do root = fs::temp_directory_path() / ("vardelune-posix-" + std::to_string(random()));
        while (!fs::create_directory(root));
        fs::create_directory(root / "dir");
        fs::create_directory(root / "outside");
        dir = posix::OpenDirectory((root / "dir").string());
    }
    // remove_all deletes a symbolic link itself and not what it points to, so planted links need
    // no care here. `dir` is still alive while this body runs, as members are destroyed after it.
    ~PosixFiles() override { fs::remove_all(root); }

    // A missing file reads as an empty string, so a check that a file is gone has to use Names()
    // or fs::exists. Binary mode keeps "\r\n" as it is on disk.
    static std::string Contents(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Directory order is unspecified, so the names are sorted by byte value and expected lists
    // must be in that order: '.' before capitals, capitals before '_' and small letters. Dangling
    // links are listed too.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / "dir"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The pid of a process that has ended.
    static pid_t DeadPid() {
        // The child leaves by _exit so that it runs none of the test program's exit handlers. The
        // waitpid matters as well: an ended child that nobody has waited for keeps its pid, and
        // would still look like a living process.
        pid_t child = fork();
        if (child == 0) _exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }

    fs::path root;
    posix::Fd dir;
};

TEST_F(PosixFiles, ReplacesKeepingTheModeAndNeverWritesThroughALinkAtTheTemporaryName) {
    std::ofstream(root / "dir/HS.txt") << "old";
    fs::permissions(root / "dir/HS.txt", fs::perms::owner_read | fs::perms::owner_write);
    // A link planted at the first temporary name must not be followed.
    fs::create_symlink(root / "outside/victim", root / "dir" / posix::TemporaryName("HS.txt", 0));

    ASSERT_TRUE(posix::ReplaceAt(dir.Get(), "HS.txt", "A=1\r\n")) << std::strerror(errno);
    EXPECT_EQ(Contents(root / "dir/HS.txt"), "A=1\r\n");
    EXPECT_EQ(fs::status(root / "dir/HS.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The planted link dangles, so a write that followed it would have created `victim`. That it
    // does not exist is the proof.
    EXPECT_FALSE(fs::exists(root / "outside/victim"));
    EXPECT_EQ(Names(), (std::vector<std::string>{posix::TemporaryName("HS.txt", 0), "HS.txt"}));
}

TEST_F(PosixFiles, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
    // A directory at the target name makes the replace fail late: a file can be written beside it,
    // but cannot be renamed over it.
    fs::create_directory(root / "dir/HS.txt");
    EXPECT_FALSE(posix::ReplaceAt(dir.Get(), "HS.txt", "lost"));
    // EISDIR is what rename reports for a file put over a directory. The caller must still see it
    // after the temporary has been cleared away.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(Names(), (std::vector<std::string>{"HS.txt"}));
}

TEST_F(PosixFiles, AReplacingFileTakesThePlaceOnlyWhenPlaced) {
    std::ofstream(root / "dir/HS_NET") << "old table";
    {
        // The inner block ends without a Place(), so it is the destructor that has to take the
        // half-written file away before the names are listed.
        posix::ReplacingFile abandoned(dir.Get(), "HS_NET", 0666);
        ASSERT_TRUE(abandoned.IsOpen()) << std::strerror(errno);
        ASSERT_TRUE(posix::WriteAll(abandoned.Get(), "half a tab"));
        EXPECT_EQ(Contents(root / "dir/HS_NET"), "old table");  // nothing shows before it is placed
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"HS_NET"});  // and a new file never placed is gone
    EXPECT_EQ(Contents(root / "dir/HS_NET"), "old table");

    // The new file is made beside a link planted at its name, never through it.
    fs::create_symlink(root / "outside/victim", root / "dir" / posix::TemporaryName("HS_NET", 0));
    posix::ReplacingFile file(dir.Get(), "HS_NET", 0666);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(posix::WriteAll(file.Get(), "new table"));
    ASSERT_TRUE(file.Place()) << std::strerror(errno);
    EXPECT_EQ(Contents(root / "dir/HS_NET"), "new table");
    EXPECT_FALSE(fs::exists(root / "outside/victim"));
    EXPECT_EQ(Names(), (std::vector<std::string>{posix::TemporaryName("HS_NET", 0), "HS_NET"}));

    // A place that cannot be taken (a directory there) fails and leaves it and no new file.
    fs::create_directory(root / "dir/sub");
    {
        posix::ReplacingFile blocked(dir.Get(), "sub", 0666);
        ASSERT_TRUE(blocked.IsOpen());
        EXPECT_FALSE(blocked.Place());
        // Read inside the block, because the destructor's cleanup may set errno itself.
        EXPECT_EQ(errno, EISDIR);
    }
    EXPECT_TRUE(fs::is_directory(root / "dir/sub"));
    EXPECT_EQ(Names(), (std::vector<std::string>{posix::TemporaryName("HS_NET", 0), "HS_NET", "sub"}));
}

TEST_F(PosixFiles, RemovesOnlyTheTemporariesOfWritersThatAreGone) {
    const std::string dead = std::to_string(DeadPid());
    // The parent is a running process other than the test itself, so its file stands for one that
    // another writer is still busy with.
    const std::string alive = std::to_string(getppid());
    // Just the first two names may go: both are for HS.txt with the dead pid, one with a number
    // after the pid and one without. The rest differ in one point each: a living writer, another
    // target file, no number where the pid belongs, and the target itself.
    for (const std::string& name : std::vector<std::string>{".HS.txt." + dead + "-0.tmp", ".HS.txt." + dead + ".tmp",
                                                            ".HS.txt." + alive + "-0.tmp", ".HS_NET." + dead + "-0.tmp",
                                                            ".HS.txt.x-0.tmp", "HS.txt"})
        std::ofstream(root / "dir" / name) << "x";

    EXPECT_EQ(posix::RemoveStaleTemporaries(dir.Get(), "HS.txt"), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{".HS.txt." + alive + "-0.tmp", ".HS.txt.x-0.tmp",
                                                 ".HS_NET." + dead + "-0.tmp", "HS.txt"}));
}

TEST_F(PosixFiles, OpensOnlyRegularFilesWithoutFollowingLinksOrBlocking) {
    std::ofstream(root / "dir/plain") << "table";
    std::ofstream(root / "outside/private") << "secret";
    fs::create_symlink(root / "outside/private", root / "dir/link");
    // The hard link brings the private file's link count to 2. It is a regular file under either
    // name, so the count is the one thing that gives it away.
    fs::create_hard_link(root / "outside/private", root / "dir/hard");
    // Nobody has this pipe open for writing, so a plain open for reading would wait for good. The
    // test coming to its end is part of the check.
    ASSERT_EQ(mkfifo((root / "dir/fifo").c_str(), 0600), 0);
    fs::create_directory(root / "dir/sub");

    posix::Fd plain = posix::OpenRegularAt(dir.Get(), "plain", true);
    std::string bytes;
    ASSERT_TRUE(plain.IsOpen());
    ASSERT_TRUE(posix::ReadAll(plain.Get(), bytes));
    EXPECT_EQ(bytes, "table");

    struct Case {
        const char* name;
        bool singleLink;
        int error;
    } refused[] = {{"link", false, ELOOP}, {"hard", true, EMLINK}, {"fifo", false, EINVAL}, {"sub", false, EINVAL}};
    for (const Case& item : refused) {
        // "fifo" and "sub" expect the same EINVAL one after the other, so without the reset the
        // second could pass on the value the first left behind.
        errno = 0;
        EXPECT_FALSE(posix::OpenRegularAt(dir.Get(), item.name, item.singleLink).IsOpen()) << item.name;
        EXPECT_EQ(errno, item.error) << item.name;
    }
    EXPECT_TRUE(posix::OpenRegularAt(dir.Get(), "hard", false).IsOpen());
}

TEST_F(PosixFiles, ReadsAtMostTheLimit) {
    std::ofstream(root / "dir/big") << std::string(100000, 'x');
    posix::Fd file = posix::OpenRegularAt(dir.Get(), "big", true);
    std::string bytes;
    // The descriptor's position carries over between the calls: the first stops after 70001 of the
    // 100000 bytes, and the second goes on from there and gets the remaining 29999. Reaching the
    // end before the limit counts as success.
    ASSERT_TRUE(posix::ReadAtMost(file.Get(), 70001, bytes));
    EXPECT_EQ(bytes.size(), 70001u);
    std::string rest;
    ASSERT_TRUE(posix::ReadAtMost(file.Get(), 70001, rest));
    EXPECT_EQ(rest.size(), 100000u - 70001u) << "to the end when shorter";
}

TEST_F(PosixFiles, RemovesEveryTemporaryForTheHolderOfALock) {
    // The test's own pid belongs to a living process, so this file would survive a removal that
    // asks whether the writer is gone. Here the pid must not matter; the name of the target file
    // still does, which spares the one for HS.txt.
    const std::string alive = std::to_string(getpid());
    for (const std::string& name : std::vector<std::string>{".HS_NET." + alive + "-0.tmp", ".HS_NET.1-3.tmp",
                                                            ".HS_NET.42.tmp", ".HS.txt.42-0.tmp", "HS_NET"})
        std::ofstream(root / "dir" / name) << "x";
    EXPECT_EQ(posix::RemoveTemporaries(dir.Get(), "HS_NET"), 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{".HS.txt.42-0.tmp", "HS_NET"}));
}

TEST_F(PosixFiles, OpensOrMakesARealSubdirectoryOnly) {
    posix::Fd made = posix::OpenSubdirectoryAt(dir.Get(), "rejected", 0755);
    ASSERT_TRUE(made.IsOpen()) << std::strerror(errno);
    // symlink_status looks at the entry itself, so a link to a directory would not pass for one.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root / "dir/rejected")));
    EXPECT_TRUE(posix::OpenSubdirectoryAt(dir.Get(), "rejected", 0755).IsOpen()) << "an existing one";

    // The link leads to a real directory, so an open that followed it would succeed and hand out a
    // descriptor for `outside`.
    fs::create_directory_symlink(root / "outside", root / "dir/linked");
    std::ofstream(root / "dir/file") << "x";
    for (const char* name : {"linked", "file"}) {
        errno = 0;
        EXPECT_FALSE(posix::OpenSubdirectoryAt(dir.Get(), name, 0755).IsOpen()) << name;
        EXPECT_EQ(errno, ENOTDIR) << name;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"file", "linked", "rejected"})) << "nothing made through the link";
    EXPECT_TRUE(fs::is_empty(root / "outside"));
}

TEST_F(PosixFiles, MovesAsideWithoutReplacingAndMovesLinksAsLinks) {
    posix::Fd aside = posix::OpenSubdirectoryAt(dir.Get(), "aside", 0755);
    std::ofstream(root / "dir/aside/up") << "first";
    std::ofstream(root / "dir/aside/up.1") << "second";
    std::ofstream(root / "dir/up") << "third";
    std::ofstream(root / "outside/target") << "private";
    fs::create_symlink(root / "outside/target", root / "dir/link");

    // "up" and "up.1" are taken in `aside`, so the file lands as "up.2" and that name is returned.
    // The link on the next line finds its name free and keeps it without a number.
    EXPECT_EQ(posix::MoveAsideAt(dir.Get(), "up", aside.Get()), "up.2");
    EXPECT_EQ(posix::MoveAsideAt(dir.Get(), "link", aside.Get()), "link");
    EXPECT_EQ(Contents(root / "dir/aside/up"), "first");
    EXPECT_EQ(Contents(root / "dir/aside/up.1"), "second");
    EXPECT_EQ(Contents(root / "dir/aside/up.2"), "third");
    EXPECT_TRUE(fs::is_symlink(root / "dir/aside/link"));
    EXPECT_EQ(Contents(root / "outside/target"), "private");
    EXPECT_EQ(Names(), (std::vector<std::string>{"aside"}));
    EXPECT_EQ(posix::MoveAsideAt(dir.Get(), "missing", aside.Get()), "");
    EXPECT_EQ(errno, ENOENT);
}

// Another open of the same directory is another holder of its flock, as
// another process would be.
TEST_F(PosixFiles, LockDirectoryWaitsBoundedAndStopsWhenTold) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    posix::Fd other = posix::OpenDirectory((root / "dir").string());
    ASSERT_EQ(flock(other.Get(), LOCK_EX), 0);

    Clock::time_point start = Clock::now();
    EXPECT_FALSE(posix::LockDirectory(dir.Get(), 100ms));
    EXPECT_EQ(errno, EWOULDBLOCK);
    // The lower bound shows that the whole wait was used. The upper one is wide, to allow for a
    // slow machine, and just catches a wait without an end.
    EXPECT_GE(Clock::now() - start, 100ms);
    EXPECT_LT(Clock::now() - start, 2s);

    int asked = 0;
    start = Clock::now();
    // With no time limit, the callback alone can end the wait. It answers true twice and false the
    // third time, so `asked` stops at 3 if it is called between tries and the first false is
    // obeyed.
    EXPECT_FALSE(posix::LockDirectory(dir.Get(), posix::NoLimit, [&] { return ++asked < 3; }));
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_EQ(asked, 3);
    EXPECT_LT(Clock::now() - start, 2s);

    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        flock(other.Get(), LOCK_UN);
    });
    // An EXPECT and not an ASSERT: an ASSERT that failed would leave the test before the join, and
    // destroying a thread that was not joined ends the process.
    EXPECT_TRUE(posix::LockDirectory(dir.Get(), 10s)) << "taken once the other lets go";
    release.join();
    EXPECT_NE(flock(other.Get(), LOCK_EX | LOCK_NB), 0) << "and held";
}

TEST_F(PosixFiles, AReadLeaseTellsWhetherAWriterHasTheFileOpen) {
    const fs::path path = root / "dir/upload";
    // The kernel grants a read lease just when nobody has the file open for writing. This
    // descriptor is the writer that makes the first try report Present, and closing it makes the
    // second succeed.
    posix::Fd writer(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    posix::Fd reader = posix::OpenRegularAt(dir.Get(), "upload", true);
    EXPECT_EQ(posix::TakeReadLease(reader.Get()), posix::Writers::Present);
    writer.Close();
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGIO, nullptr, &before), 0);
    ASSERT_EQ(posix::TakeReadLease(reader.Get()), posix::Writers::None) << std::strerror(errno);
    EXPECT_TRUE(posix::LeaseHeld(reader.Get()));
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGIO, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the process's SIGIO setting is the caller's";

    // The breaking writer's SIGIO, ignored as the lease's holder must.
    struct sigaction ignore {};
    // A lease break is announced to the holder by SIGIO, whose default action on Linux ends the
    // process. It has to be ignored before the open below breaks the lease.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGIO, &ignore, nullptr), 0);

    // A writer that comes meanwhile breaks the lease; one that would wait
    // for it is refused at once when it asks not to block.
    errno = 0;
    // The open fails but still starts the break, so LeaseHeld turns false before DropLease is
    // called. Without O_NONBLOCK it would wait for the lease that this same thread holds.
    EXPECT_LT(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_FALSE(posix::LeaseHeld(reader.Get()));
    posix::DropLease(reader.Get());
    posix::Fd late(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_TRUE(late.IsOpen()) << "free once the lease is dropped";
    sigaction(SIGIO, &before, nullptr);
}

// A holder of many leases that keeps SIGIO blocked asks once whether any
// broke: a break is told once, and none is missed.
TEST_F(PosixFiles, ABlockedSigioTellsWhetherAnyLeaseBroke) {
    const fs::path path = root / "dir/upload";
    // The temporary Fd is gone at the end of the statement, which leaves the file made and no
    // writer on it. The lease below could not be taken otherwise.
    posix::Fd(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    EXPECT_TRUE(posix::LeasesMayHaveBroken()) << "unknown while SIGIO is not blocked";
    sigset_t sigio, before;
    sigemptyset(&sigio);
    sigaddset(&sigio, SIGIO);
    // Blocked before the lease is taken, so that the signal of any break stays pending, where it
    // can be asked for, and is not delivered. The next steps rely on this: asking takes the
    // pending signal away, and so the second question gets no.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &sigio, &before), 0);
    posix::Fd reader = posix::OpenRegularAt(dir.Get(), "upload", true);
    ASSERT_EQ(posix::TakeReadLease(reader.Get()), posix::Writers::None) << std::strerror(errno);
    EXPECT_FALSE(posix::LeasesMayHaveBroken());
    EXPECT_LT(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);  // breaks it
    EXPECT_TRUE(posix::LeasesMayHaveBroken());
    EXPECT_FALSE(posix::LeasesMayHaveBroken()) << "told once";
    // The lease ends with its descriptor, before SIGIO is unblocked again, so no later break can
    // send a signal that would then be delivered.
    reader.Close();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST_F(PosixFiles, AReadLeaseIsUnknownToAnotherAccount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to take another account";
    std::ofstream(root / "dir/upload") << "A=1\r\n";
    // Opens both directories whatever the umask left, so that the child is not kept from the file
    // itself and does not fail for the wrong reason.
    fs::permissions(root, fs::perms::all);
    fs::permissions(root / "dir", fs::perms::all);
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it. Exit code 2 marks a failed switch, as against 1 for a wrong answer.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        posix::Fd reader = posix::OpenRegularAt(dir.Get(), "upload", true);
        // Linux grants a lease to the file's owner or to a privileged process and gives others
        // EACCES. _exit also keeps the child from running the fixture's destructor, which would
        // delete the parent's tree.
        _exit(reader.IsOpen() && posix::TakeReadLease(reader.Get()) == posix::Writers::Unknown && errno == EACCES ? 0
                                                                                                                  : 1);
    }
    // If waitpid failed, -1 would stay here, and WIFEXITED is false for it, so the test could not
    // pass by accident.
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
