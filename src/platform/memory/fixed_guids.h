// GUIDs for the tests: a known sequence, or none at all on demand.
#pragma once

#include "platform/guid.h"

namespace platform::memory {

class FixedGuids : public Guids {
public:
    // The n-th GUID made: "{00000000-0000-4000-8000-" and n as 12 hex digits "}".
    static std::string Nth(unsigned n) {
        std::string digits(12, '0');
        for (auto digit = digits.rbegin(); n != 0; ++digit, n /= 16) *digit = "0123456789ABCDEF"[n % 16];
        return "{00000000-0000-4000-8000-" + digits + "}";
    }

    // The next GUID of the sequence, from Nth(1) on; false while `failing`.
    bool NewGuidString(std::string& text) override {
        if (failing) return false;
        text = Nth(++made);
        return true;
    }

    bool failing = false;
    unsigned made = 0;  // how many were handed out
};

}  // namespace platform::memory
