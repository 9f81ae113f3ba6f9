// The small text helpers every layer shares: blanks, ASCII case, control
// characters, the signed 32-bit parse and the path join.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace platform::text;

// Without a second argument Trim removes spaces and tabs; with IsSpaceOrBelow it removes every
// byte from 0 to 32 at either end.
TEST(Text, TrimsOnlyTheBlanksItIsGiven) {
    EXPECT_EQ(Trim(" \t key = v \t"), "key = v");
    EXPECT_EQ(Trim("\r\nname\x01"), "\r\nname\x01");  // a settings file's blanks are space and tab only
    // The explicit length keeps the leading byte 0 from ending the string; 12 takes in the
    // literal's closing zero as well, which is trimmed too.
    EXPECT_EQ(Trim(std::string("\0\r\n name \x1f ", 12), IsSpaceOrBelow), "name");
    // Byte 0xA0 is negative where char is signed, so comparing it with the space as a plain char
    // would trim it.
    EXPECT_EQ(Trim("\x7f"
                   "name\xa0",
                   IsSpaceOrBelow),
              "\x7f"
              "name\xa0");  // DEL and high bytes stay
    for (const char* blank : {"", " ", " \t \t"}) EXPECT_EQ(Trim(blank), "") << '"' << blank << '"';
}

TEST(Text, ComparesAsciiLettersWithoutRegardToCase) {
    EXPECT_TRUE(EqualNoCase("KeyboardP2", "keyboardp2"));
    EXPECT_FALSE(EqualNoCase("Key", "Keys"));
    EXPECT_FALSE(EqualNoCase("\xc9", "\xe9"));  // only ASCII letters fold
    // "[" is 0x5B and "{" is 0x7B: setting bit 0x20 without checking for a letter would make them
    // equal.
    EXPECT_FALSE(EqualNoCase("[", "{"));        // nor what lies 32 apart from them
    std::vector<std::string> names = {"delta", "Bravo", "alpha", "Charlie", "_x", "ALPHA"};
    std::stable_sort(names.begin(), names.end(), LessNoCase);
    // The two spellings of "alpha" compare equal, so the stable sort leaves them in their input
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "alpha", "ALPHA", "Bravo", "Charlie", "delta"}));  // "_" below "a"
    // Equal names must not be less in either spelling, or the order would be unusable for sorting.
    EXPECT_FALSE(LessNoCase("abc", "ABC"));
    EXPECT_TRUE(LessNoCase("ab", "ABC"));
}

TEST(Text, FindsControlCharacters) {
    for (const char* text : {"a\rb", "\n", "tab\t", "del\x7f"}) EXPECT_TRUE(HasControlCharacter(text)) << text;
    // The length is given because a plain literal would end at byte 0.
    EXPECT_TRUE(HasControlCharacter(std::string("a\0b", 3)));
    for (const char* text : {"", "plain name.txt", "{0F8FAD5B}", "caf\xc3\xa9"})
        EXPECT_FALSE(HasControlCharacter(text)) << text;
}

TEST(Text, ParsesWholeSigned32BitDecimals) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus applies. One step beyond either limit gives no value instead of wrapping.
    for (Case c : {Case{"0", 0},
                   {"42", 42},
                   {"-3", -3},
                   {"+4", 4},
                   {"007", 7},
                   {"2147483647", 2147483647},
                   {"-2147483648", -2147483647 - 1},
                   {"2147483648", std::nullopt},
                   {"-2147483649", std::nullopt},
                   {"", std::nullopt},
                   {"+", std::nullopt},
                   {"-", std::nullopt},
                   {"+-4", std::nullopt},
                   {"++4", std::nullopt},
                   {" 4", std::nullopt},
                   {"4 ", std::nullopt},
                   {"1e3", std::nullopt},
                   {"0x10", std::nullopt}})
        EXPECT_EQ(ParseInt32(c.text), c.value) << '"' << c.text << '"';
}

TEST(Text, JoinsAPathWithOneSeparator) {
    EXPECT_EQ(JoinPath("/home/ann/.local/share/vardelune", "HS.txt"), "/home/ann/.local/share/vardelune/HS.txt");
    EXPECT_EQ(JoinPath("/", "HS.txt"), "/HS.txt");
    // A closing backslash counts as a separator too, so no slash is added after it.
    EXPECT_EQ(JoinPath("C:\\Games\\", "HS_NET"), "C:\\Games\\HS_NET");
    EXPECT_EQ(JoinPath(".", "HS.txt"), "./HS.txt");
    EXPECT_EQ(JoinPath("", "HS_NET"), "HS_NET");  // a bare name stays relative
}

}  // namespace
