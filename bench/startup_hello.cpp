// A program linked as the game is, to the same system libraries, that shows
// one full screen as the game's first and waits: the floor the game's
// start-up time and memory are measured against.
#include <unistd.h>

#include <iostream>
#include <string>

int main() {
    std::string screen = "\x1b[?1049h\x1b[2J\x1b[H";
    for (int row = 0; row < 49; ++row) screen += std::string(80, '#') + "\r\n";
    screen += "1 or 2 and hit enter:";
    std::cout << screen << std::flush;
    pause();
}
