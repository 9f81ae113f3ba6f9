// Merge rounds on temporary directories: the union without duplicates,
// ties, ten lines, bad uploads moved aside, uploads being written left,
// a broken shared table healed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "merge/merge_round.h"
#include "merge/merge_test_support.h"
#include "merge/score_check.h"

namespace {

using namespace merge_test;
using namespace std::string_literals;

// Merge rounds.

struct Upload {
    std::string name;
    std::string bytes;
    // The age handed to TempDir's Put. A larger number is an older upload, so 20 is merged before
    // 10 where scores tie, and a negative one lies ahead of now.
    int secondsAgo;
};

// One row of the table below: what lies in the directory before a round and what must lie there
// after it. The loop works out the remaining expectations, such as tableMade and the number of
// uploads reported, from these fields, so a new row needs no code of its own.
struct RoundCase {
    const char* what;
    // A missing table is not the same as one without lines: only std::nullopt keeps the file from
    // being written, and it also makes the loop expect tableMade.
    std::optional<Lines> shared;  // "HS_NET" before the round; none: missing
    std::vector<Upload> uploads;
    Lines expected;  // "HS_NET" after it
    // Compared as it stands with the sorted names of the folder, so a row must list these in
    // ascending order.
    Lines rejected;  // the names in rejected/ after it
    // Each of these must also be among the row's uploads, because the loop subtracts their number
    // from the number of uploads. Their order is free, since the loop sorts the list it builds
    // from them.
    Lines others;    // the files left beside "HS_NET"
};

TEST(MergeRound, MergesUploadsIntoTheSharedTable) {
    // A full table, so that a new entry has to push one out. The upload used with it brings N=95
    // and O=5: N=95 goes in below A=100, J=10 drops off the end, and O=5 never gets in.
    const Lines tenScores = {"A=100", "B=90", "C=80", "D=70", "E=60", "F=50", "G=40", "H=30", "I=20", "J=10"};
    // The union counts each line as often as the one table that holds it most often, not as the
    // sum. With Ann=9 twice in the shared table and once in the upload, two stay; with Bob=5 once
    // and twice, two stay as well. For equal scores Sam=5 comes first from the shared table, then
    // Old=5 and Mid=5, both 20 s old and so ordered by GUID, then New=5 and Zoe=5, 10 s old, in
    // their file's order.
    const RoundCase cases[] = {
        {"an upload of the fetched table adds only its new entry",
         Filled({"Ann=9", "Bob=5"}),
         {{Guid(1), Text(Filled({"Ann=9", "Cid=7", "Bob=5"})), 5}},
         Filled({"Ann=9", "Cid=7", "Bob=5"}),
         {},
         {}},
        {"the same table published twice counts once",
         Filled({"Ann=9"}),
         {{Guid(1), Text(Filled({"Ann=9", "Cid=7"})), 5}, {Guid(2), Text(Filled({"Ann=9", "Cid=7"})), 4}},
         Filled({"Ann=9", "Cid=7"}),
         {},
         {}},
        {"a line as often as the table that holds it most often",
         Filled({"Ann=9", "Ann=9", "Bob=5"}),
         {{Guid(1), Text(Filled({"Ann=9", "Bob=5", "Bob=5"})), 5}},
         Filled({"Ann=9", "Ann=9", "Bob=5", "Bob=5"}),
         {},
         {}},
        {"equal scores: the shared table's first, then the uploads oldest first, by name at the same time",
         Filled({"Sam=5"}),
         {{Guid(3), Text(Filled({"Top=8", "New=5", "Zoe=5"})), 10},
          {Guid(2), Text(Filled({"Mid=5"})), 20},
          {Guid(1), Text(Filled({"Old=5"})), 20}},
         Filled({"Top=8", "Sam=5", "Old=5", "Mid=5", "New=5", "Zoe=5"}),
         {},
         {}},
        {"the best ten of them all",
         tenScores,
         {{Guid(1), Text({"N=95", "A=100", "B=90", "C=80", "D=70", "E=60", "F=50", "G=40", "H=30", "I=20", "O=5"}), 5}},
         {"A=100", "N=95", "B=90", "C=80", "D=70", "E=60", "F=50", "G=40", "H=30", "I=20"},
         {},
         {}},
        {"fillers rank below real entries of score 0 and above negative scores, as the game ranks",
         Lines{"Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0",
               "Low=-1"},
         {{Guid(1), Text(Filled({"Empty=0", "Empty=0", "Ann=0"})), 5}},
         Filled({"Ann=0"}),
         {},
         {}},
        {"a real entry of score 0 is never pushed out by fillers",
         Filled({"N1=9", "N2=8", "N3=7", "N4=6", "N5=5", "N6=4", "N7=3", "N8=2", "N9=1"}),
         {{Guid(1), Text({"N1=9", "N2=8", "N3=7", "N4=6", "N5=5", "N6=4", "N7=3", "N8=2", "N9=1", "Zed=0"}), 5}},
         {"N1=9", "N2=8", "N3=7", "N4=6", "N5=5", "N6=4", "N7=3", "N8=2", "N9=1", "Zed=0"},
         {},
         {}},
        {"fewer than ten lines are filled up above negative scores",
         Lines{"Ann=5", "Low=-1"},
         {{Guid(1), Text({"Ann=5", "Low=-1"}), 5}},
         {"Ann=5", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Empty=0", "Low=-1"},
         {},
         {}},
        {"a missing shared table is made of fillers", std::nullopt, {}, Filled({}), {}, {}},
        {"a missing shared table is made from the uploads, in order",
         std::nullopt,
         {{Guid(1), "Bea=2\r\nAl=3\r", 5}},
         Filled({"Al=3", "Bea=2"}),
         {},
         {}},
        {"uploads that are no score files go to rejected/, the others are merged",
         Filled({"Ann=9"}),
         {{Guid(1), "Bob=4\r\nEve\r\n", 5},
          {Guid(2), "Cid=3\r\n\0\r\n"s, 5},
          {Guid(3), std::string(merge::MaxFileBytes + 1, 'x'), 5},
          {Guid(4), Text(Filled({"Ann=9", "Dan=2"})), 5}},
         Filled({"Ann=9", "Dan=2"}),
         {Guid(1), Guid(2), Guid(3)},
         {}},
        {"only GUID names are taken, of either case",
         Filled({}),
         {{"{0000000a-0000-0000-0000-0000000000bc}", Text(Filled({"Lower=1"})), 5},
          {"notes.txt", Text(Filled({"X=1"})), 5},
          {"00000000-0000-0000-0000-000000000001", Text(Filled({"X=2"})), 5},
          {"{00000000-0000-0000-0000-00000000000G}", Text(Filled({"X=3"})), 5},
          {"{00000000-0000-0000-0000-0000000000012}", Text(Filled({"X=4"})), 5},
          {Guid(1) + ".part", Text(Filled({"X=5"})), 5}},
         Filled({"Lower=1"}),
         {},
         {"00000000-0000-0000-0000-000000000001", "notes.txt", "{00000000-0000-0000-0000-000000000001}.part",
          "{00000000-0000-0000-0000-0000000000012}", "{00000000-0000-0000-0000-00000000000G}"}},
    };
    for (const RoundCase& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        // Written only where the row has a table; without it the round starts on a directory that
        // holds at most uploads.
        if (test.shared) dir.Put("HS_NET", Text(*test.shared), 60);
        for (const Upload& upload : test.uploads) dir.Put(upload.name, upload.bytes, upload.secondsAgo);

        const merge::RoundReport report = merge::MergeRound(dir.Path());
        // A bad upload is no error of the round: the row with three rejected files expects an
        // empty list here too.
        EXPECT_EQ(report.errors, Lines{});
        EXPECT_EQ(report.tableMade, !test.shared);
        // Whole files are compared, so the order of the lines, the fillers and the line ends count
        // as well as the entries.
        EXPECT_EQ(dir.Contents("HS_NET"), Text(test.expected));
        EXPECT_EQ(dir.Names("rejected"), test.rejected);
        for (const Upload& upload : test.uploads) {
            // Only rejected uploads still have bytes to compare. They include one with a NUL byte
            // and one a single byte over MaxFileBytes, and neither may be cut or altered by the
            // move.
            if (std::find(test.rejected.begin(), test.rejected.end(), upload.name) != test.rejected.end()) {
                EXPECT_EQ(dir.Contents("rejected/" + upload.name), upload.bytes) << "moved as it was";
            }
        }
        // The directory must hold exactly the files the round does not take, the table, and
        // rejected/ where something was rejected.
        Lines left = test.others;
        left.push_back("HS_NET");
        // The folder is made only when it is needed, so a round without bad uploads must not leave
        // an empty one behind.
        if (!test.rejected.empty()) left.push_back("rejected");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(dir.Names(), left) << "merged uploads removed, nothing else";
        // Every upload taken is reported once, as merged or as rejected. In the row of names, six
        // files less five others leave one merged; in the row of bad files, three rejected and one
        // merged make four.
        EXPECT_EQ(report.merged.size() + report.rejected.size(), test.uploads.size() - test.others.size());
    }
}

// An FTP server makes the file first and writes the data when the data
// connection is up, which may be a second later.
TEST(MergeRound, UploadCreatedAndFilledLateIsTakenOnlyOnceItsWriterIsDone) {
    TempDir dir;
    dir.Put("HS_NET", Text(Filled({"Ann=9"})), 60);
    const std::string upload = Guid(1);
    // The test itself is the writer and keeps this descriptor open across the rounds. On Linux a
    // read lease is refused while the file is open for writing anywhere, and that includes the
    // process that asks.
    posix::Fd writer(open((dir.Path() / upload).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(writer.IsOpen());
    // The three parts leave the file empty, then cut inside a name, then whole. The last step
    // matters most: the bytes already form a proper score file, so only the open descriptor can
    // tell the round to wait.
    for (const std::string& part : {""s, "Ann=9\r\nBo"s, "b=4\r\n"s}) {
        // Built before the write, so the bytes already in the file and the part about to be added
        // make up the text.
        SCOPED_TRACE("written so far: " + dir.Contents(upload) + part);
        ASSERT_TRUE(posix::WriteAll(writer.Get(), part));
        // This name hides the function open() for the rest of the loop body.
        const merge::RoundReport open = merge::MergeRound(dir.Path());
        EXPECT_EQ(open.left, Lines{upload});
        EXPECT_TRUE(open.merged.empty());
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9"})));
    }
    writer.Close();
    const merge::RoundReport done = merge::MergeRound(dir.Path());
    EXPECT_EQ(done.errors, Lines{});
    ASSERT_EQ(done.merged.size(), 1u);
    // Bob=4 was written as "Bo" and "b=4" on either side of a round, so finding it whole shows
    // that no half line was taken in between.
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9", "Bob=4"})));
    EXPECT_EQ(dir.Names(), Lines{"HS_NET"});
}

// The ten minutes count from the change time, which no client can set: a
// time set ahead (touch, FTP's MFMT) holds nothing up.
TEST(MergeRound, UploadNotCompleteIsLeftAndRejectedAfterTenMinutes) {
    // Both kinds of unfinished file are tried on either side of the limit: 5 s is well inside the
    // ten minutes, and 601 s is one second past the 600. A last line without its end may still
    // grow, as Bob=4 could become Bob=42, so it is not merged even when the time is up.
    struct Case {
        const char* what;
        std::string bytes;
        int secondsLater;  // the round's clock, after the upload was written
        bool rejected;     // otherwise left as it is
    } cases[] = {
        {"empty", "", 5, false},
        {"empty for ten minutes", "", 601, true},
        {"the last line without its line end", "Ann=9\r\nBob=4", 5, false},
        {"still without it after ten minutes", "Ann=9\r\nBob=4", 601, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        dir.Put("HS_NET", Text(Filled({})), 60);
        dir.Put(Guid(1), test.bytes, -86400);  // its time a day ahead
        merge::RoundSettings settings;
        // A change time cannot be set from a program, so the test moves the round's clock forward
        // instead of making the file older. The lambda holds test by reference, which is enough
        // because the round is over before the loop goes on.
        settings.now = [&] { return std::chrono::system_clock::now() + std::chrono::seconds(test.secondsLater); };
        const merge::RoundReport report = merge::MergeRound(dir.Path(), settings);
        EXPECT_EQ(report.errors, Lines{});
        EXPECT_TRUE(report.merged.empty());
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({})));
        // The upload ends up in one of the two lists: left while it may still be completed,
        // rejected once the time is up.
        EXPECT_EQ(report.left.size(), test.rejected ? 0u : 1u);
        EXPECT_EQ(report.rejected.size(), test.rejected ? 1u : 0u);
        // Wherever the upload ended up, it keeps its bytes: waiting adds no line end, and neither
        // does the move.
        EXPECT_EQ(dir.Contents(test.rejected ? "rejected/" + Guid(1) : Guid(1)), test.bytes);
    }
}

// The same on the real clock, with settings that a run without the clock
// of the tests has too: an empty upload whose time was set a day ahead is
// rejected once its change time is older than the give-up time.
TEST(MergeRound, TimeSetAheadIsTakenAsNow) {
    TempDir dir;
    dir.Put("HS_NET", Text(Filled({})), 60);
    dir.Put(Guid(1), "", -86400);
    merge::RoundSettings settings;
    // Shortened so that real time can pass it: the sleep of 1100 ms takes the change time just
    // beyond this second.
    settings.giveUp = std::chrono::seconds(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const merge::RoundReport report = merge::MergeRound(dir.Path(), settings);
    // Stops the test here if nothing was rejected, since the next line reads the first element.
    ASSERT_EQ(report.rejected.size(), 1u);
    // The reason names the give-up time in use, so it follows the setting rather than a fixed ten
    // minutes.
    EXPECT_EQ(report.rejected[0].why, "still empty after 1 s");
}

// The tool as another account than the uploads' owner gets no read lease.
// Then an upload is taken only once its writer's close was seen and its
// change time has been quiet since, or, where no close was seen, once it
// has not changed for the give-up time. Its modification time, which a
// client sets at will, counts for nothing.
TEST(MergeRound, WithoutALeaseOnlyASeenCloseAndAQuietChangeTimeTell) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to take another account";
    using State = merge::WriteState;
    // The state is what the round is told and writerOpen is what is really so; they are set apart
    // because the round must decide by the state and the change time. A seen close with 1 s of
    // quiet is enough and with 0 s is not, while without a seen close 65 s is too short and 601 s
    // is enough.
    struct Case {
        const char* what;
        State state;
        int secondsLater;  // the round's clock, after the upload was written
        int modifiedAgo;   // its modification time, as a client may set it
        bool writerOpen;   // the writer still holds it open
        bool merged;
    } cases[] = {
        {"closed, quiet since", State::Closed, 1, 0, false, true},
        {"closed just now", State::Closed, 0, 0, false, false},
        {"closed, its time set a day ahead", State::Closed, 1, -86400, false, true},
        {"still open and written to, its time set back", State::Writing, 65, 3600, true, false},
        {"no close seen, its time set back a minute", State::Unknown, 0, 65, true, false},
        {"no close seen, 65 s quiet", State::Unknown, 65, 0, true, false},
        {"no close seen, its time a day ahead", State::Unknown, 5, -86400, false, false},
        {"no close seen, unchanged for ten minutes", State::Unknown, 601, -86400, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        // The other account needs write access to the directory itself, because merging replaces
        // the table and removes the upload there.
        fs::permissions(dir.Path(), fs::perms::all);
        dir.Put("HS_NET", Text(Filled({})), 60);
        posix::Fd writer(open((dir.Path() / Guid(1)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(posix::WriteAll(writer.Get(), Text(Filled({"Ann=9"}))));
        if (!test.writerOpen) writer.Close();
        // Has to come after the last write, which would set the modification time again. Setting
        // it also brings the change time to now, so secondsLater counts from here whatever
        // modifiedAgo says.
        fs::last_write_time(dir.Path() / Guid(1),
                            fs::file_time_type::clock::now() - std::chrono::seconds(test.modifiedAgo));
        // Only a bool comes back from the round run as the other account; what it did is then read
        // from the directory.
        const bool ran = AsOtherAccount([&] {
            merge::RoundSettings settings;
            // The name is ignored because the directory holds a single upload.
            settings.writeState = [&](const std::string&) { return test.state; };
            settings.now = [&] { return std::chrono::system_clock::now() + std::chrono::seconds(test.secondsLater); };
            return merge::MergeRound(dir.Path(), settings).errors.empty();
        });
        EXPECT_TRUE(ran);
        EXPECT_EQ(fs::exists(dir.Path() / Guid(1)), !test.merged);
        // Where the upload is left, the table must still be ten fillers, so nothing was merged
        // early.
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled(test.merged ? Lines{"Ann=9"} : Lines{})));
    }
}

// Where leases are not refused, the same settings and a real clock: an
// upload still open, whose time a writer set back, is left however quiet.
TEST(MergeRound, WithoutALeaseAnOpenUploadIsLeftHoweverOldItsTime) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to take another account";
    TempDir dir;
    fs::permissions(dir.Path(), fs::perms::all);
    dir.Put("HS_NET", Text(Filled({})), 60);
    posix::Fd writer(open((dir.Path() / Guid(1)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(posix::WriteAll(writer.Get(), Text(Filled({"Ann=9"}))));
    // Makes the upload look 65 s old by its modification time alone; its change time is that of
    // this very call.
    fs::last_write_time(dir.Path() / Guid(1), fs::file_time_type::clock::now() - std::chrono::seconds(65));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Runs with default settings, so no writeState is supplied and no close of this upload has
    // been reported to the round.
    EXPECT_TRUE(AsOtherAccount([&] { return merge::MergeRound(dir.Path()).errors.empty(); }));
    EXPECT_TRUE(fs::exists(dir.Path() / Guid(1))) << "taken while its writer may still write";
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({})));
}

// Without a lease, an upload written to again after it was read (its
// events say so once they are brought up to date) is merged but not
// removed: the next round takes what was added.
TEST(MergeRound, WithoutALeaseTheRemovalAsksTheEventsAfresh) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to take another account";
    TempDir dir;
    fs::permissions(dir.Path(), fs::perms::all);
    dir.Put("HS_NET", Text(Filled({})), 60);
    dir.Put(Guid(1), Text(Filled({"Ann=9"})));
    const bool ran = AsOtherAccount([&] {
        // Both callbacks share this variable. The round first reads Closed and merges the upload;
        // the refresh then turns it to Writing, and the removal must see the new value instead of
        // the one read before.
        merge::WriteState state = merge::WriteState::Closed;
        merge::RoundSettings settings;
        settings.writeState = [&](const std::string&) { return state; };
        settings.refreshWriteStates = [&] { state = merge::WriteState::Writing; };  // the writer came back
        // One second ahead, so that the change time counts as quiet and the upload is read at all;
        // with no time passed, a closed upload would be left.
        settings.now = [] { return std::chrono::system_clock::now() + std::chrono::seconds(1); };
        const merge::RoundReport report = merge::MergeRound(dir.Path(), settings);
        // An upload that was merged but not removed is not listed in merged, so an empty list here
        // goes together with Ann=9 in the table.
        return report.errors.empty() && report.merged.empty();
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9"}))) << "merged";
    // Reading the file again in the next round doubles nothing: Ann=9 stands once in the table and
    // once in the upload, and the union keeps it once.
    EXPECT_TRUE(fs::exists(dir.Path() / Guid(1))) << "but left for the next round";
}

// What another account may plant in the directory: links to private files,
// a pipe, a link at the temporary name. Nothing is read, written or hung on
// through them.
TEST(MergeRound, TakesOnlyRegularUploadsWithOneLink) {
    TempDir dir, outside;
    // A proper score line with a high score, so that following either link would put Secret=99 at
    // the top of the table.
    outside.Put("private", "Secret=99\r\n");
    dir.Put("HS_NET", Text(Filled({"Ann=9"})), 60);
    fs::create_symlink(outside.Path() / "private", dir.Path() / Guid(1));
    fs::create_hard_link(outside.Path() / "private", dir.Path() / Guid(2));
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // round that opened it that way would hang the test.
    ASSERT_EQ(mkfifo((dir.Path() / Guid(3)).c_str(), 0666), 0);
    dir.Put(Guid(4), Text(Filled({"Ann=9", "Bob=4"})));
    // The target does not exist. Creating the temporary file through this link would make "victim"
    // outside, which the check of the outside names would show.
    fs::create_symlink(outside.Path() / "victim", dir.Path() / posix::TemporaryName("HS_NET", 0));

    const merge::RoundReport report = merge::MergeRound(dir.Path());
    EXPECT_EQ(report.errors, Lines{});
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9", "Bob=4"})));
    ASSERT_EQ(report.merged.size(), 1u);
    EXPECT_EQ(report.merged[0].name, Guid(4));
    EXPECT_EQ(report.temporariesRemoved, 1);
    std::vector<std::pair<std::string, std::string>> rejected;
    for (const auto& upload : report.rejected) rejected.emplace_back(upload.name, upload.why);
    // Sorted so that the check does not depend on the order in which the round looks at the files.
    std::sort(rejected.begin(), rejected.end());
    EXPECT_EQ(rejected, (std::vector<std::pair<std::string, std::string>>{{Guid(1), "a symbolic link"},
                                                                          {Guid(2), "a file with more than one link"},
                                                                          {Guid(3), "not a regular file"}}));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "rejected" / Guid(1))) << "the link moved, not what it points to";
    EXPECT_EQ(dir.Names(), (Lines{"HS_NET", "rejected"}));
    EXPECT_EQ(outside.Names(), Lines{"private"}) << "nothing written outside";
    EXPECT_EQ(outside.Contents("private"), "Secret=99\r\n");
}

// Any player holds the shared account, so any player can put something
// else at "HS_NET": it is set aside into rejected/ as it is (a link as the
// link), never read, and the table is made anew from the uploads.
TEST(MergeRound, BrokenSharedTableIsSetAsideAndMadeAnew) {
    // Each row plants something at "HS_NET", names the reason the report must give, and has a
    // check that the very same thing was moved. A hard link must still count two links, the
    // private file and the moved one. The file without a table must still have its 16 bytes, 14
    // letters and spaces plus the line end.
    struct Case {
        const char* what;
        std::function<void(const TempDir& dir, const fs::path& privateFile)> plant;
        const char* why;
        // A plain function pointer is enough, as the checks capture nothing.
        bool (*isWhatWasPlanted)(const fs::path& movedTo);
    } cases[] = {
        {"a symbolic link",
         [](const TempDir& dir, const fs::path& file) { fs::create_symlink(file, dir.Path() / "HS_NET"); },
         "a symbolic link", [](const fs::path& moved) { return fs::is_symlink(moved); }},
        {"a hard link",
         [](const TempDir& dir, const fs::path& file) { fs::create_hard_link(file, dir.Path() / "HS_NET"); },
         "a file with more than one link", [](const fs::path& moved) { return fs::hard_link_count(moved) == 2; }},
        {"a pipe",
         [](const TempDir& dir, const fs::path&) { ASSERT_EQ(mkfifo((dir.Path() / "HS_NET").c_str(), 0666), 0); },
         "not a regular file", [](const fs::path& moved) { return fs::is_fifo(moved); }},
        {"a folder", [](const TempDir& dir, const fs::path&) { fs::create_directory(dir.Path() / "HS_NET"); },
         "not a regular file", [](const fs::path& moved) { return fs::is_directory(moved); }},
        {"no table", [](const TempDir& dir, const fs::path&) { dir.Put("HS_NET", "edited by hand\r\n", 60); },
         "not a score file: line 1 has no \"=\"",
         [](const fs::path& moved) { return fs::is_regular_file(moved) && fs::file_size(moved) == 16; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir, outside;
        // A complete table this time, so that reading it through a link would succeed and show up
        // as Secret=99 in the result.
        outside.Put("private", Text(Filled({"Secret=99"})));
        test.plant(dir, outside.Path() / "private");
        // The round must not stop at the broken table: this upload is merged in the same round
        // that moves it away.
        dir.Put(Guid(1), Text(Filled({"Ann=9"})));
        const merge::RoundReport report = merge::MergeRound(dir.Path());
        EXPECT_EQ(report.errors, Lines{});
        ASSERT_EQ(report.setAside.size(), 1u);
        EXPECT_EQ(report.setAside[0].name, "HS_NET");
        EXPECT_EQ(report.setAside[0].why, test.why);
        EXPECT_EQ(report.setAside[0].movedTo, dir.Path() / "rejected" / "HS_NET");
        EXPECT_TRUE(test.isWhatWasPlanted(dir.Path() / "rejected" / "HS_NET")) << "moved as it was";
        // Setting the old table aside counts as having none, so the report says the table was
        // made, as it does for a missing one.
        EXPECT_TRUE(report.tableMade);
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9"}))) << "the upload beside it merged, no secret";
        EXPECT_EQ(dir.Names(), (Lines{"HS_NET", "rejected"}));
        EXPECT_EQ(outside.Contents("private"), Text(Filled({"Secret=99"})));
        EXPECT_EQ(outside.Names(), Lines{"private"});
    }
}

// A rejected/ that is no folder of its own is moved aside beside it, as it
// is, and made anew; nothing goes outside.
TEST(MergeRound, RejectedFolderThatIsNoFolderIsSetAsideAndMadeAnew) {
    struct Case {
        const char* what;
        // Gets the outside folder itself, not a file in it, because the link must lead to a place
        // where a moved upload could really land.
        std::function<void(const TempDir& dir, const fs::path& outside)> plant;
    } cases[] = {
        {"a link to a folder outside",
         [](const TempDir& dir, const fs::path& outside) {
             fs::create_directory_symlink(outside, dir.Path() / "rejected");
         }},
        {"a file", [](const TempDir& dir, const fs::path&) { dir.Put("rejected", "a file"); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir, outside;
        dir.Put("HS_NET", Text(Filled({})), 60);
        test.plant(dir, outside.Path());
        // Has no "=", so it is rejected and the round needs the folder; the proper upload after it
        // shows that merging goes on as well.
        dir.Put(Guid(1), "no table\r\n");
        dir.Put(Guid(2), Text(Filled({"Ann=9"})));
        const merge::RoundReport report = merge::MergeRound(dir.Path());
        EXPECT_EQ(report.errors, Lines{});
        ASSERT_EQ(report.setAside.size(), 1u);
        EXPECT_EQ(report.setAside[0].name, "rejected");
        // The name gets the first free suffix, .1, and stays in the directory itself, since the
        // folder for rejected files is the very thing being replaced.
        EXPECT_EQ(report.setAside[0].movedTo, dir.Path() / "rejected.1");
        ASSERT_EQ(report.rejected.size(), 1u);
        // The bad upload goes into the new folder under its own name, so the folder has to be
        // replaced before the upload is moved.
        EXPECT_EQ(report.rejected[0].movedTo, dir.Path() / "rejected" / Guid(1));
        EXPECT_EQ(dir.Contents("rejected/" + Guid(1)), "no table\r\n");
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9"})));
        EXPECT_EQ(dir.Names(), (Lines{"HS_NET", "rejected", "rejected.1"}));
        // Had the link been followed, the rejected upload would lie here.
        EXPECT_TRUE(outside.Names().empty()) << "nothing moved outside";
    }
}

// A client may use a name again after an earlier upload of that name was rejected. Both files must
// be kept, so the later one gets the suffix .1 and the earlier one is not overwritten.
TEST(MergeRound, RejectedUploadReplacesNoEarlierOne) {
    TempDir dir;
    dir.Put("HS_NET", Text(Filled({})), 60);
    fs::create_directory(dir.Path() / "rejected");
    dir.Put("rejected/" + Guid(1), "earlier");
    dir.Put(Guid(1), "later\r\n");
    const merge::RoundReport report = merge::MergeRound(dir.Path());
    ASSERT_EQ(report.rejected.size(), 1u);
    EXPECT_EQ(report.rejected[0].movedTo, dir.Path() / "rejected" / (Guid(1) + ".1"));
    EXPECT_EQ(dir.Contents("rejected/" + Guid(1)), "earlier");
    EXPECT_EQ(dir.Contents("rejected/" + Guid(1) + ".1"), "later\r\n");
}

TEST(MergeRound, WaitsForAnotherMergesLockBoundedOrUntilStopped) {
    TempDir dir;
    // Ready to be merged, so the lock alone keeps the first two rounds from taking it.
    dir.Put(Guid(1), Text(Filled({"Ann=9"})), 5);
    HeldLock other(dir.Path());
    ASSERT_TRUE(other.Held());

    merge::RoundSettings settings;
    settings.lockWait = std::chrono::milliseconds(200);
    const merge::RoundReport timedOut = merge::MergeRound(dir.Path(), settings);
    // The wait is given in seconds, so 200 ms reads as 0.2 s. Running out of time is an error,
    // unlike being told to stop.
    EXPECT_EQ(timedOut.errors,
              Lines{"cannot lock " + dir.Path().string() + ": another merge still holds it after 0.2 s"});

    // Without a limit, keepWaiting is the only way out while the other lock is held.
    settings.lockWait = posix::NoLimit;
    int asked = 0;
    // Answers true four times and false the fifth time. The count must then stand at exactly 5, so
    // the round neither gives up earlier nor asks again after a false.
    settings.keepWaiting = [&] { return ++asked < 5; };
    const merge::RoundReport stopped = merge::MergeRound(dir.Path(), settings);
    EXPECT_EQ(stopped.errors, Lines{}) << "a stop is no failure";
    EXPECT_EQ(asked, 5);
    // Covers both rounds that failed to get the lock: the upload is still there and not even a
    // table of fillers was made.
    EXPECT_EQ(dir.Names(), Lines{Guid(1)}) << "nothing touched without the lock";

    other.Release();
    // The same settings are used again, and keepWaiting would now answer false at once. The upload
    // is merged only because the free lock is taken without a wait.
    const merge::RoundReport free = merge::MergeRound(dir.Path(), settings);
    EXPECT_EQ(free.errors, Lines{});
    EXPECT_EQ(free.merged.size(), 1u);
}

}  // namespace
