/*
 * Feeds terminal input bytes to InputDecoder and compares the events that come out with expected
 * lists. The table tests go through CheckTable, which decodes each byte string once as a single
 * read and once byte by byte, so a result may not depend on where reads split. The timeout tests
 * instead keep one decoder across calls and pass the clock in by hand, so no test sleeps. Bytes
 * that could still begin a longer sequence are held back until more input or an Expire call
 * settles them.
 */
#include "platform/linux/input_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::linux_os {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of DecodedEvent. Without it a failed comparison would print raw bytes.
void PrintTo(const DecodedEvent& e, std::ostream* os) {
    // Indexed by the numeric value of the kind, so the names must stay in the order of the enum
    // and a new kind needs its entry here.
    static const char* const Kinds[] = {"Key",       "KittyFlagsReply", "DeviceAttributesReply",
                                        "Interrupt", "FocusIn",         "FocusOut"};
    *os << Kinds[static_cast<int>(e.kind)];
    if (e.kind != DecodedEvent::Kind::Key) return;
    *os << "{vk " << e.virtualKey << ", char " << int{e.character} << ", state " << e.controlKeyState
        << (e.down ? "" : ", up") << (e.repeat ? ", repeat" : "") << "}";
}

}  // namespace platform::linux_os

namespace {

using platform::linux_os::DecodedEvent;
using platform::linux_os::InputDecoder;
using Kind = DecodedEvent::Kind;
using Events = std::vector<DecodedEvent>;
namespace vk = platform::vk;

constexpr uint32_t Shift = platform::linux_os::ShiftPressed;
constexpr uint32_t Ctrl = platform::linux_os::LeftCtrlPressed;
constexpr uint32_t Alt = platform::linux_os::LeftAltPressed;

// Leaves kind, down and repeat at the defaults of DecodedEvent; the helpers below change one of
// them on a copy.
DecodedEvent Key(uint16_t virtualKey, uint8_t character, uint32_t state = 0) {
    DecodedEvent e;
    e.virtualKey = virtualKey;
    e.character = character;
    e.controlKeyState = state;
    return e;
}
DecodedEvent Repeat(DecodedEvent e) {
    e.repeat = true;
    return e;
}
// A release carries no text, so the character is cleared while the key and the modifier state
// stay.
DecodedEvent Release(DecodedEvent e) {
    e.down = false;
    e.character = 0;
    return e;
}
DecodedEvent Signal(Kind kind) {
    DecodedEvent e;
    e.kind = kind;
    return e;
}
DecodedEvent Fn(int n, uint32_t state = 0) { return Key(vk::F(n), 0, state); }

const DecodedEvent Esc = Key(vk::Escape, 27);
const DecodedEvent Enter = Key(vk::Return, 13);
const DecodedEvent Up = Key(vk::Up, 0), Down = Key(vk::Down, 0), Left = Key(vk::Left, 0), Right = Key(vk::Right, 0);
// Holds for 'a' to 'z' only: the key code is the upper-case letter, so 'q' gives key 'Q' with
// character 'q'.
DecodedEvent Letter(char c) { return Key(static_cast<uint16_t>(c - 'a' + 'A'), static_cast<uint8_t>(c)); }

struct Case {
    std::string bytes;
    Events expected;
};

// Makes a case readable in the failure trace: the bytes 1B 5B 41 show as \e[A.
std::string Visible(const std::string& bytes) {
    std::string text;
    // Unsigned, so that 0xC3 compares as 195 and prints as \xc3; a signed char would be negative
    // and widen to ffffffc3.
    for (unsigned char c : bytes) {
        if (c == 0x1B) {
            text += "\\e";
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    return text;
}

// Everything in one read, then whatever is held back is settled.
Events DecodeWhole(const std::string& bytes) {
    InputDecoder decoder;
    Events out;
    decoder.Feed(bytes, 0, out);
    // A full second after the bytes arrived is well past the wait, so a lone escape comes out as
    // Esc and an unfinished sequence is dropped.
    decoder.Expire(1, out);
    return out;
}

// One byte per read, all arriving at once.
Events DecodeByteByByte(const std::string& bytes) {
    InputDecoder decoder;
    Events out;
    // The time stays 0 for each byte, so no timeout can cut a sequence in two.
    for (char c : bytes) decoder.Feed(std::string(1, c), 0, out);
    decoder.Expire(1, out);
    return out;
}

void CheckTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(Visible(c.bytes));
        EXPECT_EQ(DecodeWhole(c.bytes), c.expected);
        EXPECT_EQ(DecodeByteByByte(c.bytes), c.expected);
    }
}

// The key code is that of the unshifted key on a US layout, so '&' is key 7 with Shift. Control
// bytes map to a letter with Ctrl, 0x01 to A and 0x1A to Z, except those that have a key of their
// own, such as tab and return, and 0x03, which becomes an interrupt. The case that starts with a
// zero byte gives its length, as a plain literal would end there.
TEST(InputDecoder, DecodesTextAndControlBytes) {
    CheckTable({
        {"a", {Letter('a')}},
        {"go", {Letter('g'), Letter('o')}},
        {"Z", {Key('Z', 'Z', Shift)}},
        {"7&", {Key('7', '7'), Key('7', '&', Shift)}},
        {"0)", {Key('0', '0'), Key('0', ')', Shift)}},
        {";:", {Key(0xBA, ';'), Key(0xBA, ':', Shift)}},
        {"=+-_", {Key(0xBB, '='), Key(0xBB, '+', Shift), Key(0xBD, '-'), Key(0xBD, '_', Shift)}},
        {",<.>/?",
         {Key(0xBC, ','), Key(0xBC, '<', Shift), Key(0xBE, '.'), Key(0xBE, '>', Shift), Key(0xBF, '/'),
          Key(0xBF, '?', Shift)}},
        {"`~[{\\|]}'\"",
         {Key(0xC0, '`'), Key(0xC0, '~', Shift), Key(0xDB, '['), Key(0xDB, '{', Shift), Key(0xDC, '\\'),
          Key(0xDC, '|', Shift), Key(0xDD, ']'), Key(0xDD, '}', Shift), Key(0xDE, '\''), Key(0xDE, '"', Shift)}},
        {" ", {Key(vk::Space, ' ')}},
        {"\r\n", {Enter, Enter}},
        {"\t", {Key(vk::Tab, 9)}},
        {"\x7f\x08", {Key(vk::Back, 8), Key(vk::Back, 8)}},
        {"\x01\x1a", {Key('A', 1, Ctrl), Key('Z', 0x1A, Ctrl)}},
        {"\x03", {Signal(Kind::Interrupt)}},
        {std::string("\0\x1c\x1d\x1e\x1f", 5),
         {Key(vk::Space, 0, Ctrl), Key(0xDC, 0x1C, Ctrl), Key(0xDD, 0x1D, Ctrl), Key('6', 0x1E, Ctrl | Shift),
          Key(0xBD, 0x1F, Ctrl | Shift)}},
    });
}

// Escape directly before an ASCII byte means Alt, but before a second escape or a multi-byte
// character it is a key of its own. In ESC ESC [ A the first byte is Esc and the second opens the
// Up sequence.
TEST(InputDecoder, DecodesEscapeAndAlt) {
    CheckTable({
        {"\x1b", {Esc}},
        {"\x1bx", {Key('X', 'x', Alt)}},
        {"\x1bX", {Key('X', 'X', Alt | Shift)}},
        {"\x1b\r", {Key(vk::Return, 13, Alt)}},
        {"\x1b\x1b", {Esc, Esc}},
        {"\x1b\x1b[A", {Esc, Up}},
        {"\x1b\x03", {Signal(Kind::Interrupt)}},
        {"\x1b\xc3\xa9", {Esc, Key(0, 0x82)}},
    });
}

// A valid character that the code page lacks still gives an event, with key and character both 0,
// while malformed bytes give none. A broken lead byte must not swallow what follows: C3 and then
// '(' still yields '(', which is Shift+9.
TEST(InputDecoder, DecodesUtf8TextAndDropsInvalidBytes) {
    CheckTable({
        {"\xc3\xa9\xc3\xbc", {Key(0, 0x82), Key(0, 0x81)}},  // é ü
        {"\xe2\x96\x91", {Key(0, 0xB0)}},                    // light shade
        {"\xe2\x82\xac", {Key(0, 0)}},                       // euro sign, not on the page
        {"\xf0\x9f\x98\x80", {Key(0, 0)}},
        {"\xc3(", {Key('9', '(', Shift)}},
        {"\x80q", {Letter('q')}},
        {"\xffq", {Letter('q')}},
        {"\xc0\xafq", {Letter('q')}},          // overlong '/'
        {"\xe0\x80\xafq", {Letter('q')}},      // overlong '/'
        {"\xed\xa0\x80q", {Letter('q')}},      // surrogate
        {"\xf4\x90\x80\x80q", {Letter('q')}},  // past U+10FFFF
        {"\xe2\x82", {}},
    });
}

// The modifier parameter is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4: 5 is Ctrl, and 8 is the
// three together. Final byte R is shared with the cursor position report, so 1;2R is Shift+F3
// while 12;40R gives no key.
TEST(InputDecoder, DecodesLegacyFunctionKeys) {
    CheckTable({
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {Up, Down, Right, Left}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {Up, Down, Right, Left}},
        {"\x1b[1;2A", {Key(vk::Up, 0, Shift)}},
        {"\x1b[1;3C", {Key(vk::Right, 0, Alt)}},
        {"\x1b[1;5D", {Key(vk::Left, 0, Ctrl)}},
        {"\x1b[1;8B", {Key(vk::Down, 0, Shift | Alt | Ctrl)}},
        {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {Key(vk::Home, 0), Key(vk::Home, 0), Key(vk::Home, 0), Key(vk::Home, 0)}},
        {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {Key(vk::End, 0), Key(vk::End, 0), Key(vk::End, 0), Key(vk::End, 0)}},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Key(vk::Insert, 0), Key(vk::Delete, 0), Key(33, 0), Key(34, 0)}},
        {"\x1b[3;5~", {Key(vk::Delete, 0, Ctrl)}},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {Fn(1), Fn(2), Fn(3), Fn(4)}},
        {"\x1b[P\x1b[Q\x1b[S", {Fn(1), Fn(2), Fn(4)}},
        {"\x1b[1;2P", {Fn(1, Shift)}},
        {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {Fn(1), Fn(2), Fn(3), Fn(4)}},
        {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {Fn(1), Fn(2), Fn(3), Fn(4), Fn(5)}},
        {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {Fn(5), Fn(6), Fn(7), Fn(8)}},
        {"\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {Fn(9), Fn(10), Fn(11), Fn(12)}},
        {"\x1b[24;5~", {Fn(12, Ctrl)}},
        {"\x1b[R", {Fn(3)}},
        {"\x1b[1;2R", {Fn(3, Shift)}},
        {"\x1b[12;40R", {}},  // a cursor position report
        {"\x1b[Z", {Key(vk::Tab, 9, Shift)}},
    });
}

// The fields are key:shifted:base layout, then modifiers:event, then text, with event 1 for press,
// 2 for repeat and 3 for release. Lock bits leave the state alone: 129 is 1 plus 128 for num lock,
// so the state is 0. Given text wins over the character worked out from the key. Ctrl+C interrupts
// on press and repeat but not on release, so three sequences give two signals.
TEST(InputDecoder, DecodesKittyKeys) {
    const DecodedEvent a = Letter('a');
    CheckTable({
        {"\x1b[97u", {a}},
        {"\x1b[97;1:1;97u", {a}},
        {"\x1b[97;1:2;97u", {Repeat(a)}},
        {"\x1b[97;1:3u", {Release(a)}},
        {"\x1b[97;2;65u", {Key('A', 'A', Shift)}},
        {"\x1b[97;2u", {Key('A', 'A', Shift)}},
        {"\x1b[97:65;2u", {Key('A', 'A', Shift)}},
        {"\x1b[49;2u", {Key('1', '!', Shift)}},
        {"\x1b[97;3u", {Key('A', 'a', Alt)}},
        {"\x1b[97;5u", {Key('A', 1, Ctrl)}},
        {"\x1b[97;65;65u", {Key('A', 'A')}},  // caps lock: the text decides
        {"\x1b[97;;229u", {Key('A', 0x86)}},  // text without modifiers: å
        {"\x1b[0;;233u", {Key(0, 0x82)}},     // text with no key: é
        {"\x1b[32u", {Key(vk::Space, ' ')}},
        {"\x1b[27u\x1b[13u", {Esc, Enter}},
        {"\x1b[9;2u", {Key(vk::Tab, 9, Shift)}},
        {"\x1b[127;1:3u", {Release(Key(vk::Back, 8))}},
        {"\x1b[57404;129;53u", {Key(0x65, '5')}},  // keypad 5 with num lock
        {"\x1b[57419u", {Up}},                     // keypad up
        {"\x1b[57441;2u", {Key(vk::Shift, 0, Shift)}},
        {"\x1b[57448;1:3u", {Release(Key(vk::Control, 0))}},
        {"\x1b[57443;3u", {Key(vk::Menu, 0, Alt)}},
        {"\x1b[57444;9u", {Key(0, 0)}},  // super
        {"\x1b[1;1:1A\x1b[1;1:2A\x1b[1;1:3A", {Up, Repeat(Up), Release(Up)}},
        {"\x1b[1;2:2D", {Repeat(Key(vk::Left, 0, Shift))}},
        {"\x1b[1;1:1P\x1b[13~\x1b[13;1:3~", {Fn(1), Fn(3), Release(Fn(3))}},
        {"\x1b[24;1:2~", {Repeat(Fn(12))}},
        {"\x1b[99;5u\x1b[99;5:2u\x1b[99;5:3u", {Signal(Kind::Interrupt), Signal(Kind::Interrupt)}},
        {"\x1b[1089::99;5u", {Signal(Kind::Interrupt)}},  // Ctrl+C on a Cyrillic layout
        {"\x1b[97;1:4u", {}},                             // no such event type
        {"\x1b[57428u", {}},                              // media play
        {"\x1b[u", {}},
    });
}

// The trailing q shows where skipping stops: a report must be consumed up to its end and no
// further. Paste markers vanish, but the text between them arrives as ordinary keys. The 5000-byte
// string shows that a long payload is skipped to its terminator instead of spilling into keys.
TEST(InputDecoder, DecodesRepliesAndSkipsReports) {
    const std::string longOsc = "\x1b]52;c;" + std::string(5000, 'A') + "\x07";
    CheckTable({
        {"\x1b[?27u", {Signal(Kind::KittyFlagsReply)}},
        {"\x1b[?62;22c", {Signal(Kind::DeviceAttributesReply)}},
        {"\x1b[>1;10;0cq", {Letter('q')}},  // secondary device attributes
        {"\x1b[I\x1b[O", {Signal(Kind::FocusIn), Signal(Kind::FocusOut)}},
        {"\x1b[M !!q", {Letter('q')}},
        {"\x1b[<0;10;5Mq\x1b[<0;10;5m", {Letter('q')}},
        {"\x1b[200~hi\r\x1b[201~", {Letter('h'), Letter('i'), Enter}},
        {"\x1b]11;rgb:0000/0000/0000\x07q", {Letter('q')}},
        {"\x1b]11;rgb:0000/0000/0000\x1b\\q", {Letter('q')}},
        {"\x1bP>|xterm(390)\x1b\\q", {Letter('q')}},
        {"\x1b_Gi=1;OK\x1b\\q", {Letter('q')}},
        {"\x1b[?2004;2$yq", {Letter('q')}},
        {longOsc + "q", {Letter('q')}},
    });
}

// An unusable sequence is dropped through its final byte, so the A after the overlong parameters
// is not an Up. A control byte or a new escape inside a sequence abandons it and is then read
// itself: ESC [ 12 followed by ESC [ A gives just Up.
TEST(InputDecoder, SkipsGarbageWithoutEatingTheNextKey) {
    const std::string longParameters = "\x1b[1;2" + std::string(100, ';');
    CheckTable({
        {"\x1b[1;2;3;4;5;6;7Xq", {Letter('q')}},
        {"\x1b[?5Wq", {Letter('q')}},
        {"\x1b[[Zq", {Letter('q')}},
        {longParameters + "Aq", {Letter('q')}},
        {longParameters + "\rq", {Enter, Letter('q')}},
        {"\x1b[12\x1b[A", {Up}},
        {"\x1b[12\rq", {Enter, Letter('q')}},
        {"\x1bO\x1bOB", {Down}},
        {"\x1b]0;title\x1b[A", {Up}},
    });
}

class InputDecoderTimeouts : public ::testing::Test {
protected:
    // Returns only the events of this call; what is held back stays in the shared decoder for the
    // next one.
    Events Feed(const std::string& bytes, double now) {
        Events out;
        decoder.Feed(bytes, now, out);
        return out;
    }
    Events Expire(double now) {
        Events out;
        decoder.Expire(now, out);
        return out;
    }
    InputDecoder decoder;
};

TEST_F(InputDecoderTimeouts, LoneEscapeBecomesEscOnlyAfterTheTimeout) {
    EXPECT_EQ(Feed("\x1b", 1.0), Events{});
    EXPECT_TRUE(decoder.HasPending());
    EXPECT_EQ(decoder.PendingSince(), 1.0);
    // After 20 ms the escape may still be the start of a sequence; after 50 ms it counts as the
    // key.
    EXPECT_EQ(Expire(1.02), Events{});
    EXPECT_TRUE(decoder.HasPending());
    EXPECT_EQ(Expire(1.05), Events{Esc});
    EXPECT_FALSE(decoder.HasPending());
}

TEST_F(InputDecoderTimeouts, EscapeThenPromptByteIsAlt) {
    Feed("\x1b", 0);
    EXPECT_EQ(Feed("x", 0.01), Events{Key('X', 'x', Alt)});
}

TEST_F(InputDecoderTimeouts, EscapeThenLateByteIsEscThenTheKey) {
    Feed("\x1b", 0);
    // Feed settles the overdue escape itself before it reads the new byte, so the order is right
    // even when no Expire call came between.
    EXPECT_EQ(Feed("x", 0.5), (Events{Esc, Letter('x')}));
}

TEST_F(InputDecoderTimeouts, SplitAcrossPromptReadsStaysWhole) {
    EXPECT_EQ(Feed("\x1b[1;", 0), Events{});
    EXPECT_EQ(Feed("5A", 0.01), Events{Key(vk::Up, 0, Ctrl)});
    // Half a UTF-8 character is held back just like an escape sequence.
    EXPECT_EQ(Feed("\xc3", 1.0), Events{});
    EXPECT_EQ(Feed("\xa9", 1.02), Events{Key(0, 0x82)});
    EXPECT_FALSE(decoder.HasPending());
}

TEST_F(InputDecoderTimeouts, TimeoutCountsFromTheFirstByte) {
    Feed("\x1b", 1.0);
    Feed("[", 1.02);
    EXPECT_EQ(decoder.PendingSince(), 1.0);
    // This is 40 ms after the escape but only 20 ms after the bracket, so a wait restarted by each
    // byte would still be pending here.
    EXPECT_EQ(Expire(1.04), Events{});  // an incomplete sequence is dropped
    EXPECT_FALSE(decoder.HasPending());
    EXPECT_EQ(Feed("x", 1.05), Events{Letter('x')});
}

TEST_F(InputDecoderTimeouts, SecondEscapeRestartsTheWait) {
    EXPECT_EQ(Feed("\x1b", 0), Events{});
    EXPECT_EQ(Feed("\x1b", 0.02), Events{Esc});
    EXPECT_EQ(decoder.PendingSince(), 0.02);
    // The first escape is already out as Esc, and the wait now belongs to the second: 20 ms have
    // passed since 0.02, not 40 since 0.
    EXPECT_EQ(Expire(0.04), Events{});
    EXPECT_EQ(Expire(0.06), Events{Esc});
}

TEST_F(InputDecoderTimeouts, UnterminatedStringEndsAtTheTimeout) {
    Feed("\x1b]0;" + std::string(1000, 'A'), 0);
    EXPECT_TRUE(decoder.HasPending());
    // Without this end, a string that lacks its terminator would go on swallowing the keys typed
    // after it.
    EXPECT_EQ(Expire(0.05), Events{});
    EXPECT_FALSE(decoder.HasPending());
    EXPECT_EQ(Feed("x", 0.06), Events{Letter('x')});
}

}  // namespace
