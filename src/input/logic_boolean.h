// Logic: a key latch that turns successive samples of a key into press edges.
#pragma once

class TLogicBoolean {
public:
    explicit TLogicBoolean(bool held) : Held(held) {}

    void KeyDown() {
        if (!Held) Held = Pressed = true;
    }
    void KeyUp() {
        if (Held) {
            Held = false;
            Released = true;
        }
    }
    // The press edge, consumed by taking it.
    bool TakePressed() {
        bool pressed = Pressed;
        Pressed = false;
        return pressed;
    }

    bool Held;
    bool Pressed = false;
    bool Released = false;  // set once the key has been let go; nothing reads it
};
