/*
 * Runs a state machine over terminal input, one byte at a time, and appends an event for each key,
 * reply or focus change it recognises. Feed first settles a stale sequence through Expire, then
 * gives each byte to Step, which picks the handler for the current state. Plain bytes become keys
 * at once; a control sequence is collected until its final byte, then split into numbers and
 * looked up in the kitty or legacy key tables. The free helpers keep nothing between calls: what
 * survives lives in the decoder's members. The caller must also call Expire when input pauses, or
 * a lone Esc stays held back until the next Feed.
 */
#include "platform/linux/input_decoder.h"

#include <array>
#include <optional>

#include "platform/linux/cp437.h"
#include "platform/types.h"

namespace platform::linux_os {
namespace {

using Kind = DecodedEvent::Kind;

constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Bel = 0x07;
constexpr uint16_t VkClear = 0x0C;

enum class Action { Press, Repeat, Release };

DecodedEvent Key(uint16_t virtualKey, uint8_t character, uint32_t state = 0, Action action = Action::Press) {
    DecodedEvent event;
    event.virtualKey = virtualKey;
    event.character = action == Action::Release ? 0 : character;  // a release types nothing
    event.down = action != Action::Release;
    event.repeat = action == Action::Repeat;
    event.controlKeyState = state;
    return event;
}

DecodedEvent Signal(Kind kind) {
    DecodedEvent event;
    event.kind = kind;
    return event;
}

// A character that code page 437 lacks gives 0, so its key event is still sent but types nothing.
uint8_t Cp437(char32_t codePoint) {
    const int byte = Cp437FromUnicode(codePoint);
    return byte < 0 ? 0 : static_cast<uint8_t>(byte);
}

// The US layout: each unshifted symbol key, its shifted symbol and its virtual-key code.
constexpr std::string_view UnshiftedSymbols = "`1234567890-=[]\\;',./";
// The two strings and SymbolKeys run in parallel, so an edit to one must keep the order and length
// of all three. Index 2, for example, is '2', '@' and the key code '2'.
constexpr std::string_view ShiftedSymbols = "~!@#$%^&*()_+{}|:\"<>?";
constexpr std::array<uint16_t, 21> SymbolKeys = {0xC0, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9', '0',
                                                 0xBD, 0xBB, 0xDB, 0xDD, 0xDC, 0xBA, 0xDE, 0xBC, 0xBE, 0xBF};

// `shift` tells whether the US layout needs Shift for the character. PlainByte turns it into a
// state flag, since a plain byte carries no modifiers; the kitty path takes the virtual key alone.
struct AsciiKey {
    uint16_t virtualKey = 0;
    bool shift = false;
};

bool IsAsciiGraphic(char32_t c) { return c > 0x20 && c < 0x7F; }

// The key that types a printable ASCII character, 0 for none.
AsciiKey KeyForAscii(char32_t c) {
    if (c == ' ') return {vk::Space, false};
    if (c >= 'a' && c <= 'z') return {static_cast<uint16_t>(c - 'a' + 'A'), false};
    if (c >= 'A' && c <= 'Z') return {static_cast<uint16_t>(c), true};
    if (!IsAsciiGraphic(c)) return {};
    const char symbol = static_cast<char>(c);
    if (auto i = UnshiftedSymbols.find(symbol); i != std::string_view::npos) return {SymbolKeys[i], false};
    if (auto i = ShiftedSymbols.find(symbol); i != std::string_view::npos) return {SymbolKeys[i], true};
    return {};
}

// Stands in for the shifted code when a kitty report leaves it out: '1' gives '!', 'a' gives 'A'.
// Characters that are not an unshifted key of the US layout come back unchanged.
char32_t ShiftedAscii(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (!IsAsciiGraphic(c)) return c;
    const auto i = UnshiftedSymbols.find(static_cast<char>(c));
    return i == std::string_view::npos ? c : static_cast<char32_t>(ShiftedSymbols[i]);
}

// One byte below 0x80 other than ESC, outside any sequence.
DecodedEvent PlainByte(uint8_t byte) {
    switch (byte) {
    case 0x03: return Signal(Kind::Interrupt);
    case '\r':
    case '\n': return Key(vk::Return, '\r');
    case '\t': return Key(vk::Tab, '\t');
    case 0x7F:
    case 0x08: return Key(vk::Back, 0x08);
    case 0x00: return Key(vk::Space, 0, LeftCtrlPressed);
    case 0x1C: return Key(0xDC, byte, LeftCtrlPressed);
    case 0x1D: return Key(0xDD, byte, LeftCtrlPressed);
    case 0x1E: return Key('6', byte, LeftCtrlPressed | ShiftPressed);
    case 0x1F: return Key(0xBD, byte, LeftCtrlPressed | ShiftPressed);
    default: break;
    }
    // Only 0x01 to 0x1A get here, because both callers handle ESC themselves and the switch takes
    // the rest. 0x01 becomes Ctrl+A and 0x1A becomes Ctrl+Z; the typed character stays the control
    // byte.
    if (byte < 0x20) return Key(static_cast<uint16_t>('A' + byte - 1), byte, LeftCtrlPressed);
    const AsciiKey key = KeyForAscii(byte);
    return Key(key.virtualKey, byte, key.shift ? ShiftPressed : 0);
}

// Numeric parameters of a control sequence: fields split by ';', sub-fields by ':'.
// Absent values read as 0.
class Parameters {
public:
    // False when the text holds anything but digits, ':' and ';'.
    bool Parse(std::string_view text) {
        // Values are added onto what the object already holds, so each Parameters is parsed once.
        // "97:65;6:3" gives 97 and 65 in field 0, then 6 and 3 in field 1.
        std::size_t field = 0, sub = 0;
        for (char c : text) {
            if (c == ';') {
                ++field;
                sub = 0;
            } else if (c == ':') {
                ++sub;
            } else if (c >= '0' && c <= '9') {
                // Digits beyond the stored fields are skipped, yet the text is still checked to
                // its end.
                if (field >= MaxFields || sub >= MaxSubFields) continue;
                uint32_t& value = values_[field][sub];
                // No digit is added once the value has reached 100,000,000, so the largest result
                // is 999,999,999 and the 32-bit value cannot overflow.
                if (value < 100'000'000) value = value * 10 + static_cast<uint32_t>(c - '0');
            } else {
                return false;
            }
        }
        return true;
    }

    // An explicit 0 and an absent value look the same here, and both give the fallback.
    uint32_t Get(std::size_t field, std::size_t sub = 0, uint32_t fallback = 0) const {
        if (field >= MaxFields || sub >= MaxSubFields) return fallback;
        const uint32_t value = values_[field][sub];
        return value == 0 ? fallback : value;
    }

private:
    static constexpr std::size_t MaxFields = 3, MaxSubFields = 3;
    std::array<std::array<uint32_t, MaxSubFields>, MaxFields> values_{};
};

// A report without an event type reads as 0 and counts as a press. For an unknown type the callers
// drop the whole key.
std::optional<Action> EventAction(uint32_t eventType) {
    switch (eventType) {
    case 0:
    case 1: return Action::Press;
    case 2: return Action::Repeat;
    case 3: return Action::Release;
    default: return std::nullopt;
    }
}

// The modifier parameter is 1 + bits: shift 1, alt 2, ctrl 4, then keys the console lacks.
uint32_t ModifierBits(uint32_t parameter) { return parameter == 0 ? 0 : parameter - 1; }

// A parameter of 6 gives bits 5, thus Shift and Ctrl, 0x18. Higher bits are ignored, and a
// modifier is reported as the left key whichever side was pressed.
uint32_t ControlState(uint32_t bits) {
    return ((bits & 1) ? ShiftPressed : 0) | ((bits & 2) ? LeftAltPressed : 0) | ((bits & 4) ? LeftCtrlPressed : 0);
}

struct KeyInfo {
    uint16_t virtualKey = 0;
    uint8_t character = 0;
};

// Kitty's numbers for keys that type no text of their own (most in the private use area).
std::optional<KeyInfo> KittyFunctionalKey(uint32_t code) {
    struct Entry {
        uint32_t code;
        KeyInfo key;
    };
    static constexpr Entry Table[] = {
        {27, {vk::Escape, Esc}},
        {13, {vk::Return, '\r'}},
        {9, {vk::Tab, '\t'}},
        {127, {vk::Back, 0x08}},
        // Caps lock, scroll lock, num lock, print screen, pause, menu.
        {57358, {0x14, 0}},
        {57359, {0x91, 0}},
        {57360, {0x90, 0}},
        {57361, {0x2C, 0}},
        {57362, {0x13, 0}},
        {57363, {0x5D, 0}},
        // Keypad: decimal, divide, multiply, subtract, add, enter, equal, separator.
        {57409, {0x6E, '.'}},
        {57410, {0x6F, '/'}},
        {57411, {0x6A, '*'}},
        {57412, {0x6D, '-'}},
        {57413, {0x6B, '+'}},
        {57414, {vk::Return, '\r'}},
        {57415, {0, '='}},
        {57416, {0x6C, ','}},
        // Keypad without num lock; begin is the 5 key.
        {57417, {vk::Left, 0}},
        {57418, {vk::Right, 0}},
        {57419, {vk::Up, 0}},
        {57420, {vk::Down, 0}},
        {57421, {vk::Prior, 0}},
        {57422, {vk::Next, 0}},
        {57423, {vk::Home, 0}},
        {57424, {vk::End, 0}},
        {57425, {vk::Insert, 0}},
        {57426, {vk::Delete, 0}},
        {57427, {VkClear, 0}},
        // Left and right shift, control, alt.
        {57441, {vk::Shift, 0}},
        {57442, {vk::Control, 0}},
        {57443, {vk::Menu, 0}},
        {57447, {vk::Shift, 0}},
        {57448, {vk::Control, 0}},
        {57449, {vk::Menu, 0}},
    };
    for (const Entry& entry : Table) {
        if (entry.code == code) return entry.key;
    }
    // The codes run in step with the virtual keys: 57376 gives 0x7C (F13) and 57387 gives 0x87
    // (F24).
    if (code >= 57376 && code <= 57387)  // F13-F24
        return KeyInfo{static_cast<uint16_t>(0x7C + code - 57376), 0};
    // An empty KeyInfo means a known key without a virtual-key code: its event is still sent, with
    // code 0. Returning nullopt instead would make DecodeKittyKey drop the key.
    if (code >= 57388 && code <= 57398) return KeyInfo{};  // F25-F35
    if (code >= 57399 && code <= 57408) {                  // keypad digits
        const uint32_t digit = code - 57399;
        return KeyInfo{static_cast<uint16_t>(0x60 + digit), static_cast<uint8_t>('0' + digit)};
    }
    // The right Shift, Ctrl and Alt (57447 to 57449) fall in this range too, so the table has to
    // be searched first.
    if (code >= 57444 && code <= 57454) return KeyInfo{};  // super, hyper, meta, level shifts
    return std::nullopt;
}

// Code 0 counts as a control here, which is why DecodeKittyKey tests separately for a report that
// has text but no key code.
bool IsTextKeyCode(uint32_t code) {
    const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool privateUse = code >= 57344 && code <= 63743;
    return !control && !surrogate && !privateUse && code <= 0x10FFFF;
}

// A kitty key report: code[:shifted[:base]] ; modifiers[:event] ; text.
void DecodeKittyKey(const Parameters& p, std::vector<DecodedEvent>& out) {
    const uint32_t code = p.Get(0, 0), shifted = p.Get(0, 1), base = p.Get(0, 2);
    const uint32_t text = p.Get(2, 0);
    const auto action = EventAction(p.Get(1, 1));
    if (!action) return;
    const uint32_t bits = ModifierBits(p.Get(1, 0));
    const bool shift = bits & 1, ctrl = bits & 4;

    KeyInfo key;
    // The functional table goes first because Esc, Return, Tab and Backspace have control codes,
    // which IsTextKeyCode rejects.
    if (auto functional = KittyFunctionalKey(code)) {
        key = *functional;
    } else if (IsTextKeyCode(code) || (code == 0 && text != 0)) {
        // The base layout key names the physical key when the layout is not Latin.
        const char32_t physical = IsAsciiGraphic(base) ? base : code;
        // Cyrillic es (1089) with base 99 gives the virtual key 'C', so shortcuts keep working on
        // such a layout, while the character still comes from the code itself.
        key.virtualKey = KeyForAscii(physical).virtualKey;
        key.character = Cp437(shift ? (shifted != 0 ? shifted : ShiftedAscii(code)) : code);
        // Ctrl with a letter types the control byte that a legacy terminal would send: Ctrl+A
        // gives 1.
        if (ctrl && key.virtualKey >= 'A' && key.virtualKey <= 'Z')
            key.character = static_cast<uint8_t>(key.virtualKey - 'A' + 1);
    } else {
        return;
    }
    // Text sent by the terminal is what the key really typed, so it replaces the character worked
    // out above. Only its first code point is used.
    if (text >= 0x20) key.character = Cp437(text);

    // Matches byte 0x03 in PlainByte. The release is swallowed, so that letting the key go does
    // not interrupt a second time.
    if (ctrl && key.virtualKey == 'C') {
        if (*action != Action::Release) out.push_back(Signal(Kind::Interrupt));
        return;
    }
    out.push_back(Key(key.virtualKey, key.character, ControlState(bits), *action));
}

// A legacy function key: modifiers[:event] in the second field.
void DecodeLegacyKey(KeyInfo key, uint32_t extraState, const Parameters& p, std::vector<DecodedEvent>& out) {
    const auto action = EventAction(p.Get(1, 1));
    if (!action) return;
    const uint32_t state = ControlState(ModifierBits(p.Get(1, 0))) | extraState;
    out.push_back(Key(key.virtualKey, key.character, state, *action));
}

// Keys sent as CSI number ~.
std::optional<uint16_t> TildeKey(uint32_t number) {
    switch (number) {
    case 1:
    case 7: return vk::Home;
    case 2: return vk::Insert;
    case 3: return vk::Delete;
    case 4:
    case 8: return vk::End;
    case 5: return vk::Prior;
    case 6: return vk::Next;
    case 23:
    case 24: return vk::F(static_cast<int>(number) - 12);
    default: break;
    }
    // The numbering skips 16 and 22, hence the three offsets: 15 is F5, 17 is F6, 21 is F10 and 23
    // is F11.
    if (number >= 11 && number <= 15) return vk::F(static_cast<int>(number) - 10);
    if (number >= 17 && number <= 21) return vk::F(static_cast<int>(number) - 11);
    return std::nullopt;  // including the bracketed paste markers 200 and 201
}

// Keys sent as CSI [1;mods] letter or SS3 letter.
std::optional<KeyInfo> LetterKey(char final) {
    switch (final) {
    case 'A': return KeyInfo{vk::Up, 0};
    case 'B': return KeyInfo{vk::Down, 0};
    case 'C': return KeyInfo{vk::Right, 0};
    case 'D': return KeyInfo{vk::Left, 0};
    case 'E': return KeyInfo{VkClear, 0};
    case 'F': return KeyInfo{vk::End, 0};
    case 'H': return KeyInfo{vk::Home, 0};
    case 'P': return KeyInfo{vk::F(1), 0};
    case 'Q': return KeyInfo{vk::F(2), 0};
    case 'R': return KeyInfo{vk::F(3), 0};
    case 'S': return KeyInfo{vk::F(4), 0};
    default: return std::nullopt;
    }
}

// "1;5C" has modifier parameter 5, thus bits 4, and becomes Ctrl+Right. Empty parameters give the
// bare key.
void DecodeLetterKey(std::string_view params, char final, std::vector<DecodedEvent>& out) {
    Parameters p;
    const auto key = LetterKey(final);
    // The first field is 1 or absent; anything else, such as a cursor position
    // report "row;column R", is not a key.
    if (!key || !p.Parse(params) || p.Get(0, 0, 1) != 1) return;
    DecodeLegacyKey(*key, 0, p, out);
}

void DecodeCsi(std::string_view params, char final, std::vector<DecodedEvent>& out) {
    const char marker = params.empty() ? 0 : params.front();
    // A leading '<', '=', '>' or '?' marks a private sequence. Those with '?' can be replies; none
    // of them is a key, so this branch always returns.
    if (marker >= '<' && marker <= '?') {
        Parameters p;
        if (marker != '?' || !p.Parse(params.substr(1))) return;  // mouse reports and the like
        if (final == 'u') out.push_back(Signal(Kind::KittyFlagsReply));
        if (final == 'c') out.push_back(Signal(Kind::DeviceAttributesReply));
        return;
    }
    // Focus reports carry no parameters. They are taken before the key lookups, which know neither
    // letter.
    if (params.empty() && final == 'I') return out.push_back(Signal(Kind::FocusIn));
    if (params.empty() && final == 'O') return out.push_back(Signal(Kind::FocusOut));

    Parameters p;
    if (!p.Parse(params)) return;
    if (final == 'u') return DecodeKittyKey(p, out);
    // CSI Z is Shift+Tab by itself, so Shift is added even when no modifier is sent; "1;5Z" adds
    // Ctrl to it.
    if (final == 'Z' && p.Get(0, 0, 1) == 1) return DecodeLegacyKey({vk::Tab, '\t'}, ShiftPressed, p, out);
    if (final == '~') {
        const uint32_t number = p.Get(0, 0);
        if (number >= 57344) return DecodeKittyKey(p, out);  // kitty's keypad begin comes as 57427 ~
        if (auto virtualKey = TildeKey(number)) DecodeLegacyKey({*virtualKey, 0}, 0, p, out);
        return;
    }
    DecodeLetterKey(params, final, out);
}

}  // namespace

// All bytes of one call share `now`, so a sequence that arrives whole cannot time out halfway.
// After an ESC at 1.00, a '[' at 1.02 continues the sequence; at 1.05 the Esc key is sent first
// and '[' is typed as itself.
void InputDecoder::Feed(std::string_view bytes, double now, std::vector<DecodedEvent>& out) {
    Expire(now, out);
    for (char c : bytes) Step(static_cast<uint8_t>(c), now, out);
}

void InputDecoder::Expire(double now, std::vector<DecodedEvent>& out) {
    // The time counts from the first byte and later bytes do not renew it, except where a new ESC
    // starts a sequence of its own.
    if (state_ == State::Ground || now - since_ < EscapeTimeout) return;
    if (state_ == State::Escape) out.push_back(Key(vk::Escape, Esc));
    Reset();
}

void InputDecoder::Begin(State state, double now) {
    state_ = state;
    since_ = now;
}

// Call this before handing a byte to StepGround: that byte may begin a new sequence, which a later
// reset would wipe out. The UTF-8 fields are left alone, and StepUtf8 still reads them afterwards.
void InputDecoder::Reset() {
    state_ = State::Ground;
    sequence_.clear();
}

void InputDecoder::Step(uint8_t byte, double now, std::vector<DecodedEvent>& out) {
    switch (state_) {
    case State::Ground: return StepGround(byte, now, out);
    case State::Escape: return StepEscape(byte, now, out);
    case State::Utf8: return StepUtf8(byte, now, out);
    case State::Csi:
    case State::Ss3: return StepControlSequence(byte, now, out);
    case State::LinuxFunction:
        Reset();
        // ESC [ [ A to E are F1 to F5. Another printable byte is dropped with the sequence; a
        // control or high byte is decoded anew.
        if (byte >= 'A' && byte <= 'E') return out.push_back(Key(vk::F(byte - 'A' + 1), 0));
        if (byte < 0x20 || byte > 0x7E) StepGround(byte, now, out);
        return;
    case State::X10Mouse:
        // The three bytes are raw data and may have any value, even ESC, so they are counted and
        // not looked at.
        if (--mouseBytesMissing_ == 0) Reset();
        return;
    case State::String:
        if (byte == Bel) {
            Reset();
        } else if (byte == Esc) {
            state_ = State::StringEscape;
            // Kept apart from since_, which still times the string. If this ESC turns out to start
            // a new sequence, that sequence's timeout has to run from here.
            stringEscapeSince_ = now;
        }
        return;
    case State::StringEscape:
        if (byte == '\\') return Reset();
        // An ESC that does not close the string starts the next sequence.
        Begin(State::Escape, stringEscapeSince_);
        // The byte was already read as the one after ESC, so it goes on from the Escape state: a
        // string cut off by ESC [ A still gives the Up key.
        return StepEscape(byte, now, out);
    case State::Overlong:
        if (byte >= 0x20 && byte <= 0x3F) return;  // still parameters
        Reset();
        if (byte < 0x40 || byte > 0x7E) StepGround(byte, now, out);
        return;
    }
}

void InputDecoder::StepGround(uint8_t byte, double now, std::vector<DecodedEvent>& out) {
    if (byte == Esc) return Begin(State::Escape, now);
    if (byte < 0x80) return out.push_back(PlainByte(byte));
    if (byte < 0xC2 || byte > 0xF4) return;  // a stray continuation or a lead no character has
    Begin(State::Utf8, now);
    utf8Length_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    utf8Missing_ = utf8Length_ - 1;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. 0xC3 leaves
    // 3, and a following 0xA9 makes it 0xE9, é.
    codePoint_ = byte & (0x7Fu >> utf8Length_);
}

void InputDecoder::StepEscape(uint8_t byte, double now, std::vector<DecodedEvent>& out) {
    switch (byte) {
    case '[':
    case 'O':
        // The state is set directly and not through Begin, so that the timeout still runs from the
        // ESC.
        state_ = byte == '[' ? State::Csi : State::Ss3;
        sequence_.clear();
        return;
    case ']':
    case 'P':
    case '_': state_ = State::String; return;
    case Esc:
        // The first ESC was a key press of its own. The state stays Escape, as the second may yet
        // open a sequence.
        out.push_back(Key(vk::Escape, Esc));
        since_ = now;  // the second ESC starts anew
        return;
    default: break;
    }
    Reset();
    // A non-ASCII character after ESC is not read as Alt: the Esc key is sent, then the byte
    // starts its character.
    if (byte >= 0x80) {
        out.push_back(Key(vk::Escape, Esc));
        return StepGround(byte, now, out);
    }
    DecodedEvent event = PlainByte(byte);  // ESC before a key is how terminals send Alt
    // Signals carry no modifiers, so ESC followed by 0x03 stays a plain Interrupt.
    if (event.kind == Kind::Key) event.controlKeyState |= LeftAltPressed;
    out.push_back(event);
}

void InputDecoder::StepUtf8(uint8_t byte, double now, std::vector<DecodedEvent>& out) {
    // The character was cut short: its bytes are dropped, but this one is kept, so 0xC3 followed
    // by 'a' types 'a'.
    if ((byte & 0xC0) != 0x80) {
        Reset();
        return StepGround(byte, now, out);
    }
    codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
    if (--utf8Missing_ > 0) return;
    Reset();
    // The smallest code point that needs each length, indexed by length. It rejects overlong
    // forms: E0 80 AF decodes to 0x2F, below 0x800, and gives no event.
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid =
        codePoint_ >= Smallest[utf8Length_] && codePoint_ <= 0x10FFFF && (codePoint_ < 0xD800 || codePoint_ > 0xDFFF);
    if (valid) out.push_back(Key(0, Cp437(codePoint_)));
}

void InputDecoder::StepControlSequence(uint8_t byte, double now, std::vector<DecodedEvent>& out) {
    if (byte >= 0x20 && byte <= 0x3F) {  // parameter and intermediate bytes
        // Held back: ESC, the introducer, the parameters and this byte.
        if (sequence_.size() + 3 > MaxSequence) {
            // Reached at the 63rd parameter byte: the 62 kept, with ESC and the introducer,
            // already make 64. The rest is skipped up to the final byte, so that it is not typed
            // as keys.
            sequence_.clear();
            state_ = State::Overlong;
        } else {
            sequence_.push_back(static_cast<char>(byte));
        }
        return;
    }
    if (byte < 0x40 || byte > 0x7E) {  // not a sequence after all: drop it, decode the byte anew
        Reset();
        return StepGround(byte, now, out);
    }
    const char final = static_cast<char>(byte);
    if (state_ == State::Csi && sequence_.empty() && final == '[') {
        state_ = State::LinuxFunction;
        return;
    }
    // Only a bare ESC [ M is followed by raw bytes; with parameters, the M ends an ordinary
    // sequence, which DecodeCsi ignores.
    if (state_ == State::Csi && sequence_.empty() && final == 'M') {
        state_ = State::X10Mouse;
        mouseBytesMissing_ = 3;
        return;
    }
    if (state_ == State::Csi) {
        DecodeCsi(sequence_, final, out);
    } else {
        DecodeLetterKey(sequence_, final, out);
    }
    // Has to come after decoding, which reads sequence_ through a view.
    Reset();
}

}  // namespace platform::linux_os
