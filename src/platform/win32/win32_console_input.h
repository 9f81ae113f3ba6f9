// The console input buffer behind the standard input handle. Peeking and
// reading raise QuitRequest once the user has asked to quit, and a waiting
// read ends for it too.
#pragma once

#include "platform/console.h"

namespace platform::win32 {

class Win32ConsoleInput : public ConsoleInput {
public:
    explicit Win32ConsoleInput(void* handle) : handle_(handle) {}

    bool Peek(InputRecord& record) override;
    void Read(InputRecord& record) override;
    void Flush() override;

private:
    void* handle_;
};

}  // namespace platform::win32
