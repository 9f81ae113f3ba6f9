// The last command code (see codes.h): set from the command keys by the main
// loop and the dialogs, read by the play flow.
#pragma once

#include <cstdint>

namespace Vardelune {

extern int32_t CommandCode;

}  // namespace Vardelune
