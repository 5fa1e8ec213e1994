// A clock for the installer's waiting loops that moves only when the code
// under test pauses or the test advances it: minutes of waiting run at once,
// and every pause is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Clock.h"

class FakeClock final : public Clock {
public:
    explicit FakeClock(uint64_t start = 0) : now_(start) {}

    // Milliseconds since the test began (ticks() wraps like the system's).
    uint64_t now() const { return now_; }
    void advance(uint64_t milliseconds) { now_ += milliseconds; }
    const std::vector<uint32_t>& sleeps() const { return sleeps_; }
    // Called on each pause before the clock moves (to interleave it with
    // other recorded events).
    std::function<void(uint32_t)> onSleep;

    uint32_t ticks() override { return static_cast<uint32_t>(now_); }
    void sleep(uint32_t milliseconds) override {
        if (onSleep) onSleep(milliseconds);
        sleeps_.push_back(milliseconds);
        now_ += milliseconds;
    }

private:
    uint64_t now_;
    std::vector<uint32_t> sleeps_;
};
