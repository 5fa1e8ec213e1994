// The clock of the installer's waiting loops: a millisecond tick count that
// only moves forward (wrapping at 2^32) and a pause. The Windows layer passes
// the system's; tests pass one that moves only when the code under test
// pauses or the test says so, so that minutes of waiting run in microseconds.
#pragma once

#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t ticks() = 0;
    virtual void sleep(uint32_t milliseconds) = 0;
};

// The system's tick count and pause (Windows layer only).
Clock& systemClock();
