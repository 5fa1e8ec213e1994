// The wait of the progress dialog for the Java side: it polls until a second
// window of the process is visible or the Java side marks itself up, moves the
// bar meanwhile, and gives the start up after about four minutes. Portable:
// the Windows layer supplies the windows, the marker, the bar and the clock.
#pragma once

#include <cstdint>

#include "Clock.h"

namespace watch {

// One poll every 100 ms; every 5 polls the bar moves by a quarter of what is
// left above the start position, up to 390. At the 2400th poll (about four
// minutes) a Java side that has been started but shows nothing has failed.
constexpr uint32_t kPollMs = 100;
constexpr int kPollsPerStep = 5;
constexpr int kBarLimit = 390;
constexpr int kTimeoutPolls = 2400;
// Per-process marker values: the launcher has started the Java side (1), the
// Java side is up (2).
constexpr uint32_t kMarkerStarted = 1;
constexpr uint32_t kMarkerJavaUp = 2;

// What the watcher looks at and acts on.
class Signals {
public:
    virtual ~Signals() = default;
    // Visible top-level windows of the process, the dialog included.
    virtual int visibleWindows() = 0;
    // The per-process install marker (0 when it is missing).
    virtual uint32_t marker() = 0;
    // False when the configuration lifts the time limit.
    virtual bool timeLimited() = 0;
    virtual void setBar(int position) = 0;
    // Ends the launcher with the time-out message (returns only in tests).
    virtual void timeOut() = 0;
};

enum class Outcome {
    WindowShown,  // a window besides the dialog is visible
    JavaUp,       // the Java side wrote 2 into its marker
    TimedOut,     // logged "timeout" and called timeOut()
};

// Polls until one of the outcomes; the bar runs from progressStart towards
// rangeMax. Each poll: windows, marker, bar (every fifth), time limit (at the
// 2400th only, while the marker reads 1), then a pause of kPollMs.
Outcome watchForJavaWindow(Signals& signals, Clock& clock, int progressStart, int rangeMax);

}  // namespace watch
