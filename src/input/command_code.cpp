/*
 * Defines the shared command code, which starts as no command.
 */
#include "input/command_code.h"

#include "input/codes.h"

namespace Vardelune {

int32_t CommandCode = CmdNone;

}  // namespace Vardelune
