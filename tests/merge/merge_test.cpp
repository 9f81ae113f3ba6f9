// The server's merge tool: what it takes as a score file, the merge rounds
// on temporary directories (union without duplicates, ties, ten lines, bad
// uploads moved aside, uploads being written left), and the built program's
// command line.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "merge/merge_round.h"
#include "platform/posix/posix_files.h"
#include "merge/score_check.h"
#include "scores/score_file.h"
#include "scores/table_union.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

// The GUID name numbered `n`, in upper-case hex as the clients write it.
std::string Guid(int n) {
    // The buffer must hold 38 characters and the ending zero, 39 bytes of the 40. The number is
    // padded to twelve hex digits, so Guid(10) ends in "00000000000A}" and names sort as text in
    // the order of their numbers, which the cases with equal file times rely on.
    char name[40];
    std::snprintf(name, sizeof name, "{00000000-0000-0000-0000-%012X}", n);
    return name;
}

// `entries` followed by "Empty=0" lines up to ten.
Lines Filled(Lines entries) {
    // The maximum keeps a longer list whole: a plain resize to 10 would cut eleven entries to ten.
    // With no entries the result is ten fillers.
    entries.resize(std::max<std::size_t>(entries.size(), 10), "Empty=0");
    return entries;
}

// The expected tables go through the same formatter as the uploads, so the tests can compare whole
// files byte for byte.
std::string Text(const Lines& lines) { return ScoreFile::FormatScoreLines(lines); }

// Owns one fresh directory for the length of a test or a case and deletes it with all it holds at
// the end. It is not copyable, since the first copy destroyed would remove the directory under the
// other.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        // create_directory returns false when the name is already there, so the loop draws another
        // number until the directory is really new. Other failures throw and end the test.
        do path_ = fs::temp_directory_path() / ("vardelune-merge-test-" + std::to_string(random()));
        while (!fs::create_directory(path_));
    }
    ~TempDir() {
        // The overload with an error code is used because a destructor must not throw. A directory
        // that can't be removed is left behind in silence.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }

    // A file last written `secondsAgo` seconds before the directory was made.
    void Put(const std::string& name, const std::string& bytes, int secondsAgo = 0) const {
        // The stream is a temporary that ends with this statement, so the bytes are flushed and
        // the file closed before its time is set. A named stream still open could write later and
        // move the time to now. An existing file of that name is replaced.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
        // All times count from the one moment in made_, so two files put with 20 seconds get
        // exactly the same time, however long the test takes between them.
        fs::last_write_time(path_ / name, made_ - std::chrono::seconds(secondsAgo));
    }
    // Reads the file as raw bytes. A missing file gives an empty string, so where that difference
    // matters a test has to ask for the file's existence as well.
    std::string Contents(const std::string& name) const {
        std::ifstream file(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // The file names in the folder (the directory itself when none), sorted.
    Lines Names(const std::string& folder = "") const {
        // A folder that does not exist gives an empty list just as an empty one does, so a case
        // that expects no rejected files also passes when the round made no rejected/. Subfolders
        // are listed by name like files.
        Lines names;
        if (fs::is_directory(path_ / folder))
            for (const auto& entry : fs::directory_iterator(path_ / folder))
                names.push_back(entry.path().filename().string());
        // The iterator's order is unspecified. Sorting is by byte, which puts "HS_NET" before
        // "rejected" and both before the names that begin with a brace; lists compared without
        // sorting must be written in that order.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
    fs::file_time_type made_ = fs::file_time_type::clock::now();
};

// What is a score file and what is not.

struct CheckCase {
    const char* what;
    // A string and not a char pointer, so that a case can hold a byte 0 in the middle; such
    // literals carry the s suffix, without which the text would end at that byte.
    std::string bytes;
    const char* problem;  // a part of the reason given; nullptr: accepted
};

std::string Repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

TEST(ScoreCheck, TakesScoreFilesOnly) {
    const std::string longName(97, 'n');  // with "n=5": a line of 100 bytes
    // The limits are met exactly and then passed by one. 100 lines of 100 bytes plus two for each
    // line end are 10200 bytes and pass; one more line feed makes 10201 and is refused for its
    // size. In the byte 0 case, "A=1" and its line end fill offsets 0 to 4, so the reason names
    // offset 5. 2147483648 is one above the largest 32-bit signed integer.
    const CheckCase cases[] = {
        {"an empty file, a table of no lines", "", nullptr},
        {"lone LF and CR, signs, no break at the end", "A=-5\nB=+3\rC=0", nullptr},
        {"bytes above 127 in a name", "J\xe9r\xf4me=3\r\n", nullptr},
        {"100 lines of 100 bytes", Repeated(longName + "n=5\r\n", 100), nullptr},
        {"101 lines", Repeated("A=1\r\n", 101), "more than 100 lines"},
        {"a line of 101 bytes", longName + "nn=5\r\n", "line 1 is longer than 100 bytes"},
        {"more bytes than 100 lines of 100 bytes", Repeated(longName + "n=5\r\n", 100) + "\n",
         "larger than 10200 bytes"},
        {"a byte 0", "A=1\r\n\0B=2\r\n"s, "binary data (byte 0 at offset 5)"},
        {"an escape byte", "A\x1b[31m=1\r\n", "binary data"},
        {"a tab", "A\t=1\r\n", "binary data"},
        {"a line without \"=\"", "A=1\r\nEve\r\n", "line 2 has no \"=\""},
        {"an empty line", "A=1\r\n\r\nB=2\r\n", "line 2 has no \"=\""},
        {"no score", "Eve=\r\n", "line 1 has no integer score"},
        {"letters for a score", "Eve=abc\r\n", "no integer score"},
        {"a space after the score", "Eve=5 \r\n", "no integer score"},
        {"a score beyond 32 bits", "Eve=2147483648\r\n", "no integer score"},
    };
    for (const CheckCase& test : cases) {
        SCOPED_TRACE(test.what);
        const merge::TableCheck check = merge::CheckScoreFile(test.bytes);
        if (test.problem == nullptr) {
            // An accepted file has an empty reason and the very lines that ParseScoreLines reads
            // from the same bytes, so the check and the parser can't come to differ on where a
            // line ends.
            EXPECT_EQ(check.problem, "");
            EXPECT_EQ(check.lines, ScoreFile::ParseScoreLines(test.bytes));
        } else {
            EXPECT_NE(check.problem.find(test.problem), std::string::npos) << check.problem;
            // A refused file yields no lines at all, even when those before the bad one were good,
            // so a caller can't merge part of it.
            EXPECT_TRUE(check.lines.empty());
        }
    }
}

// The running union holds only what can still be among the best, yet gives
// what the whole union, sorted, gives: tables in any order, copies of a
// line in several tables, ties between tables and within one.
TEST(BestOfUnion, TakesTablesInAnyOrderAsTheWholeUnionSorted) {
    // The comparison is strict, so lines of equal score count as equivalent and a stable sort
    // keeps them in their order. Every line made below has an integer score, so the result of
    // LineScore is used without a test for none.
    const auto ranksAbove = [](const std::string& a, const std::string& b) {
        return *ScoreFile::LineScore(a) > *ScoreFile::LineScore(b);
    };
    // The fixed seed gives the same numbers on each run, so a trial that fails fails again under
    // the same number.
    std::mt19937 random(2024);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<Lines> tables(1 + random() % 8);
        // Each of the one to eight tables gets 0 to 11 lines out of only 20 different ones, four
        // names times five scores. Empty tables occur too.
        for (Lines& table : tables)
            for (std::size_t line = random() % 12; line > 0; --line)  // few names and scores: many copies and ties
                table.push_back(std::string(1, static_cast<char>('A' + random() % 4)) + "=" +
                                std::to_string(random() % 5));

        // The expected result comes the long way: the union of all tables in their own order,
        // sorted stably, then cut. Among equal scores the entry from the earlier table therefore
        // stands first.
        ScoreFile::TableUnion whole;
        for (const Lines& table : tables) whole.Take(table);
        Lines expected = whole.Entries();
        std::stable_sort(expected.begin(), expected.end(), ranksAbove);
        const std::size_t keep = 1 + random() % 6;
        // Only a longer list is cut, as resize on a shorter one would add empty strings that the
        // union never gives.
        if (expected.size() > keep) expected.resize(keep);

        std::vector<std::size_t> order(tables.size());
        for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
        std::shuffle(order.begin(), order.end(), random);
        ScoreFile::BestOfUnion best(keep, ranksAbove);
        // The tables arrive shuffled, but each brings its original position as the rank for ties.
        // If table 2 comes first and table 0 after it, the lines of table 0 must still stand
        // before equal ones of table 2. The tables also have to push out lines that were kept
        // earlier.
        for (std::size_t at : order) best.Take(tables[at], {static_cast<std::int64_t>(at), ""});
        ASSERT_EQ(best.Entries(), expected) << "trial " << trial;
    }
}

// Merge rounds.

struct Upload {
    std::string name;
    std::string bytes;
    // The age decides the order in which uploads with equal scores rank, and whether an incomplete
    // one still has time to be finished.
    int secondsAgo;
};

struct RoundCase {
    const char* what;
    // No value means that no file is put there, which is a different case from a table with few
    // lines: the round then has to make the file and say so in its report.
    std::optional<Lines> shared;  // "HS_NET" before the round; none: missing
    std::vector<Upload> uploads;
    Lines expected;  // "HS_NET" after it
    // Compared with the sorted listing as it stands, so the names must be given in byte order. The
    // names in the next field are sorted by the test itself.
    Lines rejected;  // the names in rejected/ after it
    Lines others;    // the files left beside "HS_NET"
};

TEST(MergeRound, MergesUploadsIntoTheSharedTable) {
    // A full table, so that each new entry must push one out. N=95 takes second place and J=10
    // falls off the end, while O=5, below all of them, never gets in.
    const Lines tenScores = {"A=100", "B=90", "C=80", "D=70", "E=60", "F=50", "G=40", "H=30", "I=20", "J=10"};
    // Copies of a line count by the largest number in one table, not by the sum: Ann=9 twice in
    // the shared table and once in the upload stays twice, and Bob=5 once and twice becomes twice.
    // In the case of equal scores the uploads are listed against their expected order: Sam is
    // shared, Old and Mid are both 20 seconds old and go by name, New and Zoe are 10 seconds old
    // and come last in their own order.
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
        // The table is a minute old, older than the uploads put beside it. Its entries still come
        // first among equal scores because it is the shared table, whatever its time.
        if (test.shared) dir.Put("HS_NET", Text(*test.shared), 60);
        for (const Upload& upload : test.uploads) dir.Put(upload.name, upload.bytes, upload.secondsAgo);

        const merge::RoundReport report = merge::MergeRound(dir.Path());
        EXPECT_EQ(report.errors, Lines{});
        // The flag must be set exactly when there was no shared table before the round, also when
        // no upload was there to fill it.
        EXPECT_EQ(report.tableMade, !test.shared);
        EXPECT_EQ(dir.Contents("HS_NET"), Text(test.expected));
        EXPECT_EQ(dir.Names("rejected"), test.rejected);
        for (const Upload& upload : test.uploads) {
            if (std::find(test.rejected.begin(), test.rejected.end(), upload.name) != test.rejected.end()) {
                // A rejected upload keeps its bytes, so that someone can still look at what was
                // wrong with it.
                EXPECT_EQ(dir.Contents("rejected/" + upload.name), upload.bytes) << "moved as it was";
            }
        }
        // The listing must match in full: a merged upload still there, a temporary file left over
        // or an ignored file wrongly removed each fail it. HS_NET is expected in every case, since
        // a round makes it even from nothing, and rejected/ only when something went there.
        Lines left = test.others;
        left.push_back("HS_NET");
        if (!test.rejected.empty()) left.push_back("rejected");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(dir.Names(), left) << "merged uploads removed, nothing else";
        // Each upload with a name that is taken ends up in one of the two lists. In the case of
        // the GUID names that is one merged out of six files with five ignored; in the case of the
        // bad uploads it is one merged and three rejected out of four.
        EXPECT_EQ(report.merged.size() + report.rejected.size(), test.uploads.size() - test.others.size());
    }
}

// An FTP server makes the file first and writes the data when the data
// connection is up, which may be a second later.
TEST(MergeRound, UploadCreatedAndFilledLateIsTakenOnlyOnceItsWriterIsDone) {
    TempDir dir;
    dir.Put("HS_NET", Text(Filled({"Ann=9"})), 60);
    const std::string upload = Guid(1);
    // The descriptor stays open through the three rounds below. Linux grants no read lease on a
    // file that is open for writing anywhere, even in the same process, and that is how a round
    // run as the owner can tell that the writer is not done.
    posix::Fd writer(open((dir.Path() / upload).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(writer.IsOpen());
    // The three states are a file created but empty, one cut in the middle of a name, and one that
    // is complete but still open. The last shows that good contents alone are not enough for a
    // round to take it.
    for (const std::string& part : {""s, "Ann=9\r\nBo"s, "b=4\r\n"s}) {
        SCOPED_TRACE("written so far: " + dir.Contents(upload) + part);
        ASSERT_TRUE(posix::WriteAll(writer.Get(), part));
        const merge::RoundReport open = merge::MergeRound(dir.Path());
        EXPECT_EQ(open.left, Lines{upload});
        EXPECT_TRUE(open.merged.empty());
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9"})));
    }
    writer.Close();
    const merge::RoundReport done = merge::MergeRound(dir.Path());
    EXPECT_EQ(done.errors, Lines{});
    ASSERT_EQ(done.merged.size(), 1u);
    // The rounds before left no trace of the half line "Bo": the first round after the close reads
    // the file from its start.
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9", "Bob=4"})));
    EXPECT_EQ(dir.Names(), Lines{"HS_NET"});
}

// Here no one holds the file open, so only its contents can show that something is amiss. A last
// line without its end may be cut short: "Bob=4" could be the start of "Bob=42". Such a file gets
// ten minutes to be completed and is then moved aside, not merged in part; 601 seconds is just
// past that limit.
TEST(MergeRound, UploadNotCompleteIsLeftAndRejectedAfterTenMinutes) {
    struct Case {
        const char* what;
        std::string bytes;
        int secondsAgo;
        bool rejected;  // otherwise left as it is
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
        dir.Put(Guid(1), test.bytes, test.secondsAgo);
        const merge::RoundReport report = merge::MergeRound(dir.Path());
        EXPECT_EQ(report.errors, Lines{});
        EXPECT_TRUE(report.merged.empty());
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({})));
        EXPECT_EQ(report.left.size(), test.rejected ? 0u : 1u);
        EXPECT_EQ(report.rejected.size(), test.rejected ? 1u : 0u);
        // Whether left or moved, the file must hold the same bytes as before.
        EXPECT_EQ(dir.Contents(test.rejected ? "rejected/" + Guid(1) : Guid(1)), test.bytes);
    }
}

// The tool as another account than the uploads' owner gets no read lease;
// the directory's events or the quiet period tell then.
TEST(MergeRound, WithoutALeaseTheEventsOrTheQuietPeriodTell) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to take another account";
    using State = merge::WriteState;
    struct Case {
        const char* what;
        int secondsAgo;
        // The state stands in for what the directory's events would say. A known state wins over
        // the age in both directions: Closed lets a fresh file in, Writing keeps a quiet one out,
        // and only Unknown leaves the choice to the five quiet seconds.
        State state;
        bool merged;
    } cases[] = {
        {"written just now, nothing known", 0, State::Unknown, false},
        {"written just now, closed after writing", 0, State::Closed, true},
        {"quiet for 5 s, nothing known", 5, State::Unknown, true},
        {"quiet for 5 s, but still being written", 5, State::Writing, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        // The round runs under another account, which needs write access to the directory to make
        // the new table and to remove the upload.
        fs::permissions(dir.Path(), fs::perms::all);
        dir.Put("HS_NET", Text(Filled({})), 60);
        dir.Put(Guid(1), Text(Filled({"Ann=9"})));
        // With 0 the file keeps the time from Put, the moment the directory was made, which is
        // still well inside the quiet period.
        if (test.secondsAgo > 0)
            fs::last_write_time(dir.Path() / Guid(1),
                                fs::file_time_type::clock::now() - std::chrono::seconds(test.secondsAgo));
        // The account is changed in a child because a process that has given up root can't get it
        // back, and the cases after this one need it. The child works on a copy of the memory but
        // on the same directory, so the parent checks the files and learns the rest from the exit
        // code.
        const pid_t child = fork();
        if (child == 0) {
            // The group goes first, since after setuid the process no longer has the right to
            // change it. Code 2 tells a failed change of account from 1, errors in the round. The
            // child leaves by _exit so that it runs no destructors, which would delete the
            // directory before the parent has looked, and none of the test framework's ending.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            merge::RoundSettings settings;
            settings.writeState = [&](const std::string&) { return test.state; };
            _exit(merge::MergeRound(dir.Path(), settings).errors.empty() ? 0 : 1);
        }
        int status = -1;
        waitpid(child, &status, 0);
        // Both parts are needed: a child that was killed by a signal has no exit code to read.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(fs::exists(dir.Path() / Guid(1)), !test.merged);
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled(test.merged ? Lines{"Ann=9"} : Lines{})));
    }
}

// Without a lease, an upload written to again after the first look (its
// events say so once they are brought up to date) is merged but not
// removed: the next round takes what was added.
TEST(MergeRound, WithoutALeaseTheRemovalAsksTheEventsAfresh) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to take another account";
    TempDir dir;
    fs::permissions(dir.Path(), fs::perms::all);
    dir.Put("HS_NET", Text(Filled({})), 60);
    dir.Put(Guid(1), Text(Filled({"Ann=9"})));
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // The upload looks closed at first, so its lines go into the table. The refresh then turns
        // the state to Writing, and the round must ask again after it and not rely on the first
        // answer. Leaving the file does no harm: the next round finds Ann=9 once in the table and
        // once in the upload, which makes one entry, not two.
        merge::WriteState state = merge::WriteState::Closed;
        merge::RoundSettings settings;
        settings.writeState = [&](const std::string&) { return state; };
        settings.refreshWriteStates = [&] { state = merge::WriteState::Writing; };  // the writer came back
        const merge::RoundReport report = merge::MergeRound(dir.Path(), settings);
        // An upload that stays is not reported as merged although its lines are in the table, so
        // the list of merged ones must be empty here.
        _exit(report.errors.empty() && report.merged.empty() ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9"}))) << "merged";
    EXPECT_TRUE(fs::exists(dir.Path() / Guid(1))) << "but left for the next round";
}

// What another account may plant in the directory: links to private files,
// a pipe, a link at the temporary name. Nothing is read, written or hung on
// through them.
TEST(MergeRound, TakesOnlyRegularUploadsWithOneLink) {
    // The second directory holds what must stay out of reach. It is listed at the end, so a file
    // made there through a link would show as well as a changed one.
    TempDir dir, outside;
    outside.Put("private", "Secret=99\r\n");
    dir.Put("HS_NET", Text(Filled({"Ann=9"})), 60);
    fs::create_symlink(outside.Path() / "private", dir.Path() / Guid(1));
    fs::create_hard_link(outside.Path() / "private", dir.Path() / Guid(2));
    // Opening a pipe for reading waits until someone opens it for writing, which nobody does here,
    // so a round that simply opened each upload would never return.
    ASSERT_EQ(mkfifo((dir.Path() / Guid(3)).c_str(), 0666), 0);
    dir.Put(Guid(4), Text(Filled({"Ann=9", "Bob=4"})));
    // The link points to a file that doesn't exist. Creating the temporary file through it would
    // make "victim" outside; instead the round removes the link itself and counts it as one
    // temporary.
    fs::create_symlink(outside.Path() / "victim", dir.Path() / posix::TemporaryName("HS_NET", 0));

    const merge::RoundReport report = merge::MergeRound(dir.Path());
    EXPECT_EQ(report.errors, Lines{});
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9", "Bob=4"})));
    ASSERT_EQ(report.merged.size(), 1u);
    EXPECT_EQ(report.merged[0].name, Guid(4));
    EXPECT_EQ(report.temporariesRemoved, 1);
    std::vector<std::pair<std::string, std::string>> rejected;
    for (const auto& upload : report.rejected) rejected.emplace_back(upload.name, upload.why);
    // Sorted so that the check doesn't depend on the order in which the round met the uploads.
    std::sort(rejected.begin(), rejected.end());
    EXPECT_EQ(rejected, (std::vector<std::pair<std::string, std::string>>{{Guid(1), "a symbolic link"},
                                                                          {Guid(2), "a file with more than one link"},
                                                                          {Guid(3), "not a regular file"}}));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "rejected" / Guid(1))) << "the link moved, not what it points to";
    EXPECT_EQ(dir.Names(), (Lines{"HS_NET", "rejected"}));
    EXPECT_EQ(outside.Names(), Lines{"private"}) << "nothing written outside";
    EXPECT_EQ(outside.Contents("private"), "Secret=99\r\n");
}

TEST(MergeRound, SharedTableOnlyAsARegularFileWithOneLink) {
    struct Case {
        const char* what;
        // Puts the false table in place. The pipe and the folder need no private file and ignore
        // the second argument. The assertion inside the pipe's function leaves only that function
        // when it fails, not the test.
        std::function<void(const TempDir& dir, const fs::path& privateFile)> plant;
    } cases[] = {
        {"a symbolic link",
         [](const TempDir& dir, const fs::path& file) { fs::create_symlink(file, dir.Path() / "HS_NET"); }},
        {"a hard link",
         [](const TempDir& dir, const fs::path& file) { fs::create_hard_link(file, dir.Path() / "HS_NET"); }},
        {"a pipe",
         [](const TempDir& dir, const fs::path&) { ASSERT_EQ(mkfifo((dir.Path() / "HS_NET").c_str(), 0666), 0); }},
        {"a folder", [](const TempDir& dir, const fs::path&) { fs::create_directory(dir.Path() / "HS_NET"); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir, outside;
        // The private file is a valid table, so only the kind of file at HS_NET can be the reason
        // for refusing it, not its contents.
        outside.Put("private", Text(Filled({"Secret=99"})));
        test.plant(dir, outside.Path() / "private");
        dir.Put(Guid(1), Text(Filled({"Ann=9"})));
        const merge::RoundReport report = merge::MergeRound(dir.Path());
        // The refusal is a single error that ends the round before any upload is touched, so the
        // good upload is still there for a later round with a proper table.
        ASSERT_EQ(report.errors.size(), 1u);
        EXPECT_NE(report.errors[0].find("HS_NET is not a regular file with one link"), std::string::npos)
            << report.errors[0];
        EXPECT_TRUE(report.merged.empty());
        EXPECT_TRUE(fs::exists(dir.Path() / Guid(1))) << "the upload waits";
        EXPECT_EQ(outside.Contents("private"), Text(Filled({"Secret=99"})));
        EXPECT_EQ(outside.Names(), Lines{"private"});
    }
}

TEST(MergeRound, RejectedFolderMustBeARealOneInside) {
    TempDir dir, outside;
    dir.Put("HS_NET", Text(Filled({})), 60);
    // A link to a directory passes for a directory in a plain test of its kind, and moving the
    // upload through it would carry the file out of the tree.
    fs::create_directory_symlink(outside.Path(), dir.Path() / "rejected");
    dir.Put(Guid(1), "no table\r\n");
    const merge::RoundReport report = merge::MergeRound(dir.Path());
    ASSERT_EQ(report.rejected.size(), 1u);
    // The upload is still reported as rejected, with an empty path to say that it was not moved.
    EXPECT_EQ(report.rejected[0].movedTo, fs::path());
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_NE(report.errors[0].find("is no directory of its own"), std::string::npos) << report.errors[0];
    EXPECT_TRUE(outside.Names().empty()) << "nothing moved outside";
    EXPECT_EQ(dir.Contents(Guid(1)), "no table\r\n") << "it stays for a mended rejected/";
}

TEST(MergeRound, RejectedUploadReplacesNoEarlierOne) {
    TempDir dir;
    dir.Put("HS_NET", Text(Filled({})), 60);
    // Put makes no folders, so the folder has to exist before a file is put into it.
    fs::create_directory(dir.Path() / "rejected");
    dir.Put("rejected/" + Guid(1), "earlier");
    dir.Put(Guid(1), "later\r\n");
    const merge::RoundReport report = merge::MergeRound(dir.Path());
    ASSERT_EQ(report.rejected.size(), 1u);
    // A taken name gets a number added. A plain rename would have replaced the earlier file
    // without an error.
    EXPECT_EQ(report.rejected[0].movedTo, dir.Path() / "rejected" / (Guid(1) + ".1"));
    EXPECT_EQ(dir.Contents("rejected/" + Guid(1)), "earlier");
    EXPECT_EQ(dir.Contents("rejected/" + Guid(1) + ".1"), "later\r\n");
}

TEST(MergeRound, SharedTableThatIsNoScoreFileStopsTheRound) {
    TempDir dir;
    // The line has no "=", so the file is no table. Taking it for an empty one would overwrite
    // what somebody wrote there, so the round stops and keeps both files as they are.
    dir.Put("HS_NET", "edited by hand\r\n", 60);
    dir.Put(Guid(1), Text(Filled({"Ann=9"})));
    const merge::RoundReport report = merge::MergeRound(dir.Path());
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_TRUE(report.errors[0].ends_with("HS_NET is not a score file: line 1 has no \"=\"")) << report.errors[0];
    EXPECT_EQ(dir.Contents("HS_NET"), "edited by hand\r\n");
    EXPECT_EQ(dir.Names(), (Lines{"HS_NET", Guid(1)})) << "the upload waits for a table it can go into";
}

// Another merge's lock on the directory, as another run holds it.
class HeldLock {
public:
    // An flock lock belongs to one opening of the directory and not to the process. The lock taken
    // here therefore also holds off a round in this same process, which opens the directory for
    // itself.
    explicit HeldLock(const fs::path& directory) : fd_(posix::OpenDirectory(directory.string())) {
        held_ = fd_.IsOpen() && flock(fd_.Get(), LOCK_EX) == 0;
    }
    // Tests must ask this first: without the lock in hand, the round would simply run and the
    // waiting would go untested.
    bool Held() const { return held_; }
    // Closing the descriptor ends this opening of the directory and with it the lock.
    void Release() { fd_.Close(); }

private:
    posix::Fd fd_;
    bool held_ = false;
};

TEST(MergeRound, WaitsForAnotherMergesLockBoundedOrUntilStopped) {
    TempDir dir;
    dir.Put(Guid(1), Text(Filled({"Ann=9"})), 5);
    HeldLock other(dir.Path());
    ASSERT_TRUE(other.Held());

    merge::RoundSettings settings;
    // Short, to keep the test quick; the message gives the 200 milliseconds as 0.2 s.
    settings.lockWait = std::chrono::milliseconds(200);
    const merge::RoundReport timedOut = merge::MergeRound(dir.Path(), settings);
    EXPECT_EQ(timedOut.errors,
              Lines{"cannot lock " + dir.Path().string() + ": another merge still holds it after 0.2 s"});

    settings.lockWait = posix::NoLimit;
    int asked = 0;
    // Says yes four times and no at the fifth question. The count of exactly 5 below shows that
    // the round stops at the first no and doesn't ask again.
    settings.keepWaiting = [&] { return ++asked < 5; };
    const merge::RoundReport stopped = merge::MergeRound(dir.Path(), settings);
    EXPECT_EQ(stopped.errors, Lines{}) << "a stop is no failure";
    EXPECT_EQ(asked, 5);
    // Not even the missing HS_NET has been made.
    EXPECT_EQ(dir.Names(), Lines{Guid(1)}) << "nothing touched without the lock";

    other.Release();
    // The settings are unchanged, so any further question would get a no and stop the round. It
    // can succeed only by getting the free lock at its first try, before it asks.
    const merge::RoundReport free = merge::MergeRound(dir.Path(), settings);
    EXPECT_EQ(free.errors, Lines{});
    EXPECT_EQ(free.merged.size(), 1u);
}

// The built program.

struct ToolRun {
    // No value when the program was still running at the end of the wait. Comparing that with a
    // number fails the test, so a program that hangs can't pass.
    std::optional<int> exitCode;
    std::string output;
};

ToolRun RunTool(const std::vector<std::string>& arguments, const TempDir& scratch) {
    std::vector<std::string> command{MERGE_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The output goes to a directory of its own, as a file in the one being merged would show up
    // in the listings.
    child_test::ChildProcess tool(command, scratch.Path() / "output.txt");
    const std::optional<int> exitCode = tool.Wait(10);
    return {exitCode, tool.Output()};
}

TEST(MergeProgram, CommandLine) {
    TempDir dir, scratch;
    const std::string path = dir.Path().string();
    const ToolRun help = RunTool({"--help"}, scratch);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(
        help.output.starts_with("Usage: vardelune-merge DIRECTORY [--watch SECONDS] [--html FILE] [--json FILE]\n"))
        << help.output;
    // The search text starts with a line break and two blanks, so an option named only in the
    // usage line or within another's description doesn't count.
    for (const char* option :
         {"--watch SECONDS", "--html FILE", "--json FILE", "--help", "--version"})  // each on a line of its own
        EXPECT_NE(help.output.find(std::string("\n  ") + option + " "), std::string::npos) << option;

    // Several of these would pass a careless number parser: " 5" would be read as 5 and "1.5" as
    // 1, and 4294967297 is 2 to the 32nd plus 1, which becomes 1 when cut to 32 bits. 0 and 3601
    // try the two ends of the range.
    const std::vector<std::vector<std::string>> wrongUsages = {{},
                                                               {"--watch", "1"},
                                                               {path, "--watch"},
                                                               {path, "--watch", "0"},
                                                               {path, "--watch", "1.5"},
                                                               {path, "--watch", "3601"},
                                                               {path, "--watch", "-1"},
                                                               {path, "--watch", " 5"},
                                                               {path, "--watch", ""},
                                                               {path, "--watch", "4294967297"},
                                                               {path, "--html"},
                                                               {path, "--json"},
                                                               {path, "--quiet"},
                                                               {path, path}};
    for (const auto& arguments : wrongUsages) {
        const ToolRun run = RunTool(arguments, scratch);
        // Code 2 is kept for a wrong command line. A run that was called properly but failed, as
        // on the missing directory below or the broken table at the end, gives 1.
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(arguments);
        EXPECT_TRUE(run.output.starts_with("Usage: ")) << run.output;
    }
    EXPECT_EQ(RunTool({(dir.Path() / "missing").string()}, scratch).exitCode, 1);

    // The upload is only just written but closed, and there is no table yet, so this one run has
    // to take it at once and make the table too.
    dir.Put(Guid(1), Text(Filled({"Ann=9"})));
    const ToolRun once = RunTool({path}, scratch);
    EXPECT_EQ(once.exitCode, 0);
    EXPECT_NE(once.output.find("merged " + Guid(1) + " into HS_NET"), std::string::npos) << once.output;
    EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9"})));
    EXPECT_EQ(dir.Names(), Lines{"HS_NET"});

    // Replaces the good table from the run before, and the next run must fail on it instead of
    // making a new one.
    dir.Put("HS_NET", "not a table");
    EXPECT_EQ(RunTool({path}, scratch).exitCode, 1);
}

TEST(MergeProgram, WatchesUntilSigtermOrSigint) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir, scratch;
        child_test::ChildProcess tool({MERGE_BINARY, dir.Path().string(), "--watch", "1"},
                                      scratch.Path() / "output.txt");
        ASSERT_TRUE(tool.Started());
        // The second upload is put only after the first has gone, so it takes a further round to
        // pick it up.
        for (int n : {1, 2}) {  // two rounds at least
            dir.Put(Guid(n), Text(Filled({n == 1 ? "P1=1" : "P2=2"})));
            // The wait ends as soon as the file is gone; the ten seconds only bound a run that
            // fails.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (fs::exists(dir.Path() / Guid(n)) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_FALSE(fs::exists(dir.Path() / Guid(n))) << tool.Output();
        }
        // The table can be read as soon as the upload has gone, since an upload is removed only
        // after its entry is in the table. The later upload ranks first by its score.
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"P2=2", "P1=1"})));
        EXPECT_FALSE(tool.Wait(0.2).has_value()) << "still watching";
        tool.Signal(signal);
        // An exit code of 0 shows that the program caught the signal and ended by itself, as a
        // process killed by the signal would have no exit code.
        EXPECT_EQ(tool.Wait(5), 0) << tool.Output();
    }
}

// Another run holding the directory's lock keeps a one-shot run waiting a
// while, and a watching one as long as it takes, but never past SIGTERM.
TEST(MergeProgram, WaitsForAnotherRunsLockButNotPastSigterm) {
    TempDir dir, scratch;
    const std::string path = dir.Path().string();
    dir.Put(Guid(1), Text(Filled({"Ann=9"})), 5);
    HeldLock other(dir.Path());
    ASSERT_TRUE(other.Held());

    child_test::ChildProcess watching({MERGE_BINARY, path, "--watch", "1"}, scratch.Path() / "watch.txt");
    ASSERT_TRUE(watching.Started());
    // Half a second without an end shows that the program neither gave up nor failed on the held
    // lock.
    EXPECT_FALSE(watching.Wait(0.5).has_value()) << "waits for the lock";
    watching.Signal(SIGTERM);
    // The bound is short on purpose: the signal has to break off the wait itself, not be noticed
    // only when the lock comes free, which doesn't happen in this part of the test.
    EXPECT_EQ(watching.Wait(1.5), 0) << "SIGTERM ends the wait\n" << watching.Output();
    EXPECT_EQ(dir.Names(), Lines{Guid(1)});

    child_test::ChildProcess once({MERGE_BINARY, path}, scratch.Path() / "once.txt");
    // The 20 seconds leave room for the program's own limit of 10, after which it must give up
    // with code 1. The output is compared in full, so nothing else may be printed.
    EXPECT_EQ(once.Wait(20), 1) << once.Output();
    EXPECT_EQ(once.Output(), "vardelune-merge: cannot lock " + path + ": another merge still holds it after 10 s\n");
    EXPECT_EQ(dir.Names(), Lines{Guid(1)});

    child_test::ChildProcess later({MERGE_BINARY, path}, scratch.Path() / "later.txt");
    // Gives the program time to start and run into the lock, so that the release below ends a wait
    // under way. It comes long before the ten seconds are over.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Release();
    EXPECT_EQ(later.Wait(10), 0) << later.Output();
    EXPECT_EQ(dir.Names(), Lines{"HS_NET"}) << "merged once the other run let go";
}

// Until the writer closes the upload, the watching tool leaves it: as the
// uploads' owner by its read lease, as another account by the directory's
// events (a lease is refused there).
TEST(MergeProgram, WatchTakesALateUploadOnlyOnceItsWriterCloses) {
    for (const bool otherAccount : {false, true}) {
        SCOPED_TRACE(otherAccount ? "as another account" : "as the uploads' owner");
        // The pass as the owner has already run when this skips, so without root only the second
        // pass is left out.
        if (otherAccount && geteuid() != 0) GTEST_SKIP() << "needs root, to take another account";
        TempDir dir, scratch;
        fs::permissions(dir.Path(), fs::perms::all);
        dir.Put("HS_NET", Text(Filled({"Ann=9"})), 60);
        const fs::path tool = scratch.Path() / "vardelune-merge";  // where the other account may run it
        fs::copy_file(MERGE_BINARY, tool);
        std::vector<std::string> command{tool.string(), dir.Path().string(), "--watch", "1"};
        // setpriv changes the account and then replaces itself with the tool, so the process
        // started here is the tool itself and SIGTERM reaches it directly. The supplementary
        // groups are cleared because root's would otherwise stay.
        if (otherAccount)
            command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        child_test::ChildProcess watching(command, scratch.Path() / "output.txt");
        ASSERT_TRUE(watching.Started());
        // The events tell only what happens after the watch is set. A writer that opened its file
        // earlier would go unseen by the run under the other account.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its watch is set

        const std::string upload = Guid(1);
        posix::Fd writer(open((dir.Path() / upload).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(writer.IsOpen());
        for (const std::string& part : {""s, "Ann=9\r\nBo"s, "b=4\r\n"s}) {
            ASSERT_TRUE(posix::WriteAll(writer.Get(), part));
            // Longer than the one second between rounds, so at least one round sees each state of
            // the file: empty, cut within a line, and complete but open.
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // a round at least
            ASSERT_TRUE(fs::exists(dir.Path() / upload)) << "taken before its writer closed it\n" << watching.Output();
        }
        writer.Close();
        // With rounds a second apart, five seconds leave several chances to take the closed file.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (fs::exists(dir.Path() / upload) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(fs::exists(dir.Path() / upload)) << watching.Output();
        EXPECT_EQ(dir.Contents("HS_NET"), Text(Filled({"Ann=9", "Bob=4"})));
        watching.Signal(SIGTERM);
        EXPECT_EQ(watching.Wait(5), 0) << watching.Output();
    }
}

// Runs killed at random moments lose no upload: each one gone from the
// directory is in the table, and the next run clears what a killed one left.
TEST(MergeProgram, AKilledRoundLosesNoUpload) {
    TempDir dir, scratch;
    // So many uploads make a round last long enough for a kill to strike in the middle of it.
    constexpr int Uploads = 3000;  // scores 1 to 3000: the best ten are the last ten
    auto entry = [](int n) {
        char line[32];
        std::snprintf(line, sizeof line, "P%d=%d", n, n);
        return std::string(line);
    };
    // Entry n has the score n, so the right table is known in advance whatever the runs in between
    // managed to merge.
    for (int n = 1; n <= Uploads; ++n) dir.Put(Guid(n), Text({entry(n)}), 5);
    // A temporary file under the pid of a running process, as a killed
    // run's pid reused makes it: the lock holder removes it all the same.
    const std::string leftover = posix::TemporaryName("HS_NET", 0);
    dir.Put(leftover, "half");
    std::mt19937 random(12345);
    // The delays reach from a kill at the very start to one well into the work.
    std::uniform_int_distribution<int> delayMs(0, 60);
    for (int run = 0; run < 12; ++run) {
        child_test::ChildProcess killed({MERGE_BINARY, dir.Path().string()}, scratch.Path() / "output.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        killed.Signal(SIGKILL);
        // The process must be gone before the directory is looked at, or files could still change
        // between the checks. Its lock goes with it, so the next run need not wait.
        killed.Wait(5);
        const std::string table = dir.Contents("HS_NET");
        // Only P2991 to P3000 can be checked like this. A lower entry may rightly be gone from
        // both places, as P2990 ranks eleventh once the ten above it are in.
        for (int n = Uploads - 9; n <= Uploads; ++n) {
            // Either place will do, and both at once is fine too: a run killed after writing the
            // table but before removing the upload leaves it in both, and merging it again adds no
            // second copy. If no table has been written yet, all ten uploads must still be there.
            EXPECT_TRUE(fs::exists(dir.Path() / Guid(n)) || table.find(entry(n) + "\r\n") != std::string::npos)
                << "run " << run << " lost " << entry(n);
        }
    }
    // One undisturbed run has to finish whatever the killed ones left.
    const ToolRun last = RunTool({dir.Path().string()}, scratch);
    EXPECT_EQ(last.exitCode, 0) << last.output;
    Lines best;
    // From P3000 down to P2991, ten entries in the order of their scores, so no fillers are
    // needed.
    for (int n = Uploads; n > Uploads - 10; --n) best.push_back(entry(n));
    EXPECT_EQ(dir.Contents("HS_NET"), Text(best));
    EXPECT_EQ(dir.Names(), Lines{"HS_NET"}) << "no upload and no temporary file left";
}

}  // namespace
