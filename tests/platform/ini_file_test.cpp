#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::ini::Lookup;
using platform::ini::WithValue;

struct LookupCase {
    const char* text;
    std::optional<std::string> value;  // of KeyboardP2 in section Config
};

const LookupCase LookupCases[] = {
    {"[Config]\r\nKeyboardP2=1\r\n", "1"},
    {"[cOnFiG]\nkeyboardp2=1", "1"},                       // names match without regard to case
    {"[Config]\rKeyboardP2=3\r", "3"},                     // lone CR breaks
    {" [ Config ] \n  KeyboardP2 =  \"a b\"  \n", "a b"},  // blanks around names and values, quotes
    {"[Config]\nKeyboardP2=a=b\n", "a=b"},                 // the first "=" separates
    {"[Config]\nKeyboardP2=\n", ""},
    {"[Config]\nKeyboardP2=1\n[Config]\nKeyboardP2=2\n", "1"},   // the first section of a name
    {"[Config]\n;KeyboardP2=1\n#KeyboardP2=2\n", std::nullopt},  // comments
    {"[Other]\nKeyboardP2=1\n[Config]\nX=2\n", std::nullopt},    // in another section
    {"KeyboardP2=1\n[Config]\n", std::nullopt},                  // before any section
    {"", std::nullopt},
};

TEST(IniFile, LooksUpAsTheProfileCallsDo) {
    for (const LookupCase& c : LookupCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Lookup(c.text, "Config", "KeyboardP2"), c.value);
    }
}

struct WriteCase {
    const char* text;
    const char* written;  // with KeyboardP2 in section Config set to 5
};

const WriteCase WriteCases[] = {
    {"", "[Config]\r\nKeyboardP2=5\r\n"},
    // Only the key's line changes; the last line keeps having no break.
    {"; top\r\n[A]\r\nx=1\r\n\r\n[config]\r\n  keyboardp2 = 0 \r\ny=2\r\n\r\n[B]\r\nz=3",
     "; top\r\n[A]\r\nx=1\r\n\r\n[config]\r\nkeyboardp2=5\r\ny=2\r\n\r\n[B]\r\nz=3"},
    // A new key goes after the section's last line, before the blank ones.
    {"[Config]\nx=1\n\n[B]\nz=3\n", "[Config]\nx=1\nKeyboardP2=5\n\n[B]\nz=3\n"},
    {"[Config]\n[B]\n", "[Config]\nKeyboardP2=5\n[B]\n"},
    {"[Config]\r\nx=1", "[Config]\r\nx=1\r\nKeyboardP2=5\r\n"},
    // A new section goes at the end, after a blank line, in the file's breaks.
    {"[A]\nx=1", "[A]\nx=1\n\n[Config]\nKeyboardP2=5\n"},
    {"[A]\nx=1\n\n", "[A]\nx=1\n\n[Config]\nKeyboardP2=5\n"},
    {"[Config]\nKeyboardP2=1\n[Config]\nKeyboardP2=2\n", "[Config]\nKeyboardP2=5\n[Config]\nKeyboardP2=2\n"},
    {"[Config]\n;KeyboardP2=1\n", "[Config]\n;KeyboardP2=1\nKeyboardP2=5\n"},
};

TEST(IniFile, SetsAValueKeepingEveryOtherLine) {
    for (const WriteCase& c : WriteCases) {
        SCOPED_TRACE(c.text);
        std::string written = WithValue(c.text, "Config", "KeyboardP2", "5");
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(Lookup(written, "CONFIG", "keyboardP2"), "5");
    }
}

}  // namespace
