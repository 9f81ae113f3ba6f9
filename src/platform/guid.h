// GUID service: new globally unique identifiers.
#pragma once

#include <string>

namespace platform {

class Guids {
public:
    virtual ~Guids() = default;
    // A new GUID in registry string form, "{" 8-4-4-4-12 upper-case hex "}";
    // false when none could be made.
    virtual bool NewGuidString(std::string& text) = 0;
};

Guids& guids();

}  // namespace platform
