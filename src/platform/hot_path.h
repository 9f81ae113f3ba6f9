// HOT_PATH marks a function that runs on nearly every wake of the game: each
// step, ticker move and dialog blink. A wake starts on cold caches and TLB, so
// its cost follows the code pages it touches more than the instructions it
// runs; GCC and Clang place the functions so marked together (in .text.hot),
// and a wake touches a few pages instead of one per function.
#pragma once

#if defined(__GNUC__)
#define HOT_PATH __attribute__((hot))
#else
#define HOT_PATH
#endif
