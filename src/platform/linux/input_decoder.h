// Turns the raw byte stream of a terminal in raw mode into console-style key
// events and the few terminal replies the backend waits for. Pure code: the
// terminal glue reads the tty and feeds the bytes with their arrival time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_os {

// Control key state flags, as the console reports them.
constexpr uint32_t ShiftPressed = 0x10;
constexpr uint32_t LeftCtrlPressed = 0x08;
constexpr uint32_t LeftAltPressed = 0x02;

struct DecodedEvent {
    enum class Kind { Key, KittyFlagsReply, DeviceAttributesReply, Interrupt, FocusIn, FocusOut };
    Kind kind = Kind::Key;
    uint16_t virtualKey = 0;       // Windows virtual-key code; 0 when the key has none
    uint8_t character = 0;         // code page 437 byte of the text the key types, 0 for none
    bool down = true;              // false: a release (only the kitty protocol reports them)
    bool repeat = false;           // an auto-repeat press (kitty protocol)
    uint32_t controlKeyState = 0;  // ShiftPressed, LeftCtrlPressed, LeftAltPressed
    friend bool operator==(const DecodedEvent&, const DecodedEvent&) = default;
};

class InputDecoder {
public:
    static constexpr double EscapeTimeout = 0.03;   // seconds a lone ESC waits for the rest of a sequence
    static constexpr std::size_t MaxSequence = 64;  // longest sequence held back; longer ones are skipped

    // Decode bytes that arrived at `now` (seconds, any monotonic origin); appends events.
    // A sequence that began EscapeTimeout or more before `now` is settled first, as by Expire.
    void Feed(std::string_view bytes, double now, std::vector<DecodedEvent>& out);
    // Settle a held-back incomplete sequence once EscapeTimeout has passed since it began:
    // a lone ESC becomes the Esc key, anything else incomplete is dropped.
    void Expire(double now, std::vector<DecodedEvent>& out);
    bool HasPending() const { return state_ != State::Ground; }  // bytes held back for the rest of a sequence
    double PendingSince() const { return since_; }  // arrival time of the oldest held-back byte (while HasPending)

private:
    enum class State {
        Ground,
        Escape,         // after ESC
        Utf8,           // inside a multi-byte character
        Csi,            // ESC [ and its parameters
        Ss3,            // ESC O and its parameters
        LinuxFunction,  // ESC [ [, one letter to follow
        X10Mouse,       // ESC [ M, three raw bytes to follow
        String,         // OSC, DCS or APC body, up to BEL or ESC backslash
        StringEscape,   // ESC inside a string body
        Overlong,       // a control sequence past MaxSequence, skipped to its final byte
    };

    void Step(uint8_t byte, double now, std::vector<DecodedEvent>& out);
    void StepGround(uint8_t byte, double now, std::vector<DecodedEvent>& out);
    void StepEscape(uint8_t byte, double now, std::vector<DecodedEvent>& out);
    void StepUtf8(uint8_t byte, double now, std::vector<DecodedEvent>& out);
    void StepControlSequence(uint8_t byte, double now, std::vector<DecodedEvent>& out);
    void Begin(State state, double now);
    void Reset();

    State state_ = State::Ground;
    double since_ = 0;              // arrival of the sequence's first byte
    double stringEscapeSince_ = 0;  // arrival of an ESC inside a string body
    std::string sequence_;          // parameter bytes of a CSI or SS3 sequence
    char32_t codePoint_ = 0;        // UTF-8 character decoded so far
    int utf8Length_ = 0;            // its total length in bytes
    int utf8Missing_ = 0;           // continuation bytes still to come
    int mouseBytesMissing_ = 0;

    friend struct InputDecoderProbe;  // lets the fuzzer check what is held back
};

}  // namespace platform::linux_os
