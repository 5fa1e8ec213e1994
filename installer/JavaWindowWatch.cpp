#include "JavaWindowWatch.h"

#include <algorithm>

#include "base/Log.h"

namespace watch {

Outcome watchForJavaWindow(Signals& signals, Clock& clock, int progressStart, int rangeMax) {
    const int step = (rangeMax - progressStart) / 4;
    int position = progressStart;
    // The dialog itself is one visible window; a second one is the Java side's.
    for (int polls = 0; signals.visibleWindows() < 2;) {
        if (signals.marker() == kMarkerJavaUp) return Outcome::JavaUp;
        ++polls;
        if (polls % kPollsPerStep == 0) {
            position = std::min(position + step, kBarLimit);
            signals.setBar(position);
        }
        // A marker deleted meanwhile (the Java side cleared it) lifts the limit
        // for good: the count passes 2400 only once.
        if (polls == kTimeoutPolls && signals.marker() == kMarkerStarted && signals.timeLimited()) {
            logMessage(L"timeout");
            signals.timeOut();
            return Outcome::TimedOut;
        }
        clock.sleep(kPollMs);
    }
    return Outcome::WindowShown;
}

}  // namespace watch
