// The one way into the Windows SDK headers for this backend: lean, without
// the min/max macros, and without the A/W macros whose names the platform
// interfaces use as member names.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>

#undef ReplaceFile
