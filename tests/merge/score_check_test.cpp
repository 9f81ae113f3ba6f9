// What the merge tool takes as a score file, and the running union it
// merges the tables with.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "merge/score_check.h"
#include "merge/merge_test_support.h"
#include "scores/table_union.h"

namespace {

using namespace merge_test;
using namespace std::string_literals;

// What is a score file and what is not.

struct CheckCase {
    const char* what;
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
            EXPECT_EQ(check.problem, "");
            EXPECT_EQ(check.lines, ScoreFile::ParseScoreLines(test.bytes));
        } else {
            EXPECT_NE(check.problem.find(test.problem), std::string::npos) << check.problem;
            EXPECT_TRUE(check.lines.empty());
        }
    }
}

// The running union holds only what can still be among the best, yet gives
// what the whole union, sorted, gives: tables in any order, copies of a
// line in several tables, ties between tables and within one.
TEST(BestOfUnion, TakesTablesInAnyOrderAsTheWholeUnionSorted) {
    const auto ranksAbove = [](const std::string& a, const std::string& b) {
        return *ScoreFile::LineScore(a) > *ScoreFile::LineScore(b);
    };
    const auto rankOf = [](const std::string& line) { return std::int64_t{*ScoreFile::LineScore(line)}; };
    std::mt19937 random(2024);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<Lines> tables(1 + random() % 8);
        for (Lines& table : tables)
            for (std::size_t line = random() % 12; line > 0; --line)  // few names and scores: many copies and ties
                table.push_back(std::string(1, static_cast<char>('A' + random() % 4)) + "=" +
                                std::to_string(random() % 5));

        ScoreFile::TableUnion whole;
        for (const Lines& table : tables) whole.Take(table);
        Lines expected = whole.Entries();
        std::stable_sort(expected.begin(), expected.end(), ranksAbove);
        const std::size_t keep = 1 + random() % 6;
        if (expected.size() > keep) expected.resize(keep);

        std::vector<std::size_t> order(tables.size());
        for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
        std::shuffle(order.begin(), order.end(), random);
        ScoreFile::BestOfUnion best(keep, rankOf);
        for (std::size_t at : order) best.Take(tables[at], {static_cast<std::int64_t>(at), ""});
        ASSERT_EQ(best.Entries(), expected) << "trial " << trial;
    }
}

}  // namespace
