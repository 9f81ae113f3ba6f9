// libFuzzer target for the terminal input decoder. The input is a series of
// reads, each a header byte and up to 31 bytes of data:
//   bit 7     settle held-back bytes (Expire) before the read
//   bits 5-6  time since the previous read: 0, 5, 20 or 50 ms
//   bits 0-4  number of data bytes
// The same reads go to a second decoder one byte at a time; both must agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/linux/input_decoder.h"

namespace platform::linux_os {

struct InputDecoderProbe {
    // ESC, the introducer and the parameters of a control sequence being held back.
    static std::size_t HeldSequenceBytes(const InputDecoder& decoder) {
        return decoder.sequence_.empty() ? 0 : decoder.sequence_.size() + 2;
    }
};

}  // namespace platform::linux_os

namespace {

using platform::linux_os::DecodedEvent;
using platform::linux_os::InputDecoder;
using platform::linux_os::InputDecoderProbe;
using Events = std::vector<DecodedEvent>;

constexpr double ReadGaps[] = {0.0, 0.005, 0.02, 0.05};
constexpr uint32_t KnownStateFlags =
    platform::linux_os::ShiftPressed | platform::linux_os::LeftCtrlPressed | platform::linux_os::LeftAltPressed;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void CheckEvent(const DecodedEvent& e) {
    Require(e.kind >= DecodedEvent::Kind::Key && e.kind <= DecodedEvent::Kind::FocusOut, "unknown kind");
    if (e.kind != DecodedEvent::Kind::Key) {
        Require(e.virtualKey == 0 && e.character == 0 && e.down && !e.repeat && e.controlKeyState == 0,
                "a reply carries key data");
        return;
    }
    Require(e.virtualKey <= 0xFF, "virtual-key code out of range");
    Require((e.controlKeyState & ~KnownStateFlags) == 0, "unknown control key state flag");
    Require(e.down || (!e.repeat && e.character == 0), "a release repeats or types text");
}

void CheckHeld(const InputDecoder& decoder) {
    Require(InputDecoderProbe::HeldSequenceBytes(decoder) <= InputDecoder::MaxSequence,
            "held-back sequence past the cap");
}

void Settle(InputDecoder& decoder, double now, Events& out) {
    const bool due = decoder.HasPending() && now - decoder.PendingSince() >= InputDecoder::EscapeTimeout;
    decoder.Expire(now, out);
    Require(!due || !decoder.HasPending(), "a sequence outlived its timeout");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    InputDecoder whole, byteByByte;
    Events wholeEvents, byteEvents;
    double now = 0;
    std::size_t at = 0;
    while (at < size) {
        const uint8_t header = data[at++];
        const std::size_t length = std::min<std::size_t>(header & 0x1F, size - at);
        const std::string_view read(reinterpret_cast<const char*>(data + at), length);
        at += length;
        now += ReadGaps[(header >> 5) & 3];

        if (header & 0x80) {
            Settle(whole, now, wholeEvents);
            Settle(byteByByte, now, byteEvents);
        }
        const std::size_t before = wholeEvents.size();
        whole.Feed(read, now, wholeEvents);
        Require(wholeEvents.size() - before <= 2 * length + 1, "more events than bytes allow");
        for (std::size_t i = 0; i < read.size(); ++i) byteByByte.Feed(read.substr(i, 1), now, byteEvents);
        CheckHeld(whole);
        CheckHeld(byteByByte);
    }
    now += 1;
    Settle(whole, now, wholeEvents);
    Settle(byteByByte, now, byteEvents);
    Require(!whole.HasPending() && !byteByByte.HasPending(), "bytes held after the final settle");
    Require(wholeEvents == byteEvents, "splitting reads into single bytes changed the events");
    for (const DecodedEvent& e : wholeEvents) CheckEvent(e);
    return 0;
}
