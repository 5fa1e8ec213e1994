// The system's clock behind the installer's waiting loops.
#include "Clock.h"

#include <windows.h>

namespace {

class SystemClock final : public Clock {
public:
    uint32_t ticks() override { return GetTickCount(); }
    void sleep(uint32_t milliseconds) override { Sleep(milliseconds); }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}
