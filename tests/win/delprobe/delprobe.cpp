// delprobe: runs the deferred-deletion mode of setup.exe on a list file, with
// a clock whose pauses take no time, so that an item locked for good brings
// the mode to the end of its last pass at once. Everything else (the list,
// the deletions, the scheduling at reboot, the message boxes, the reboot and
// the pending-reboot record) is the mode's own code.
//
//   delprobe LIST
#include <windows.h>

#include "DeferredDeletion.h"
#include "DeferredDeletionPasses.h"

namespace {

class InstantClock : public DeletionClock {
public:
    // Gives up the time slice only, so that a wait for a semaphore does not spin hard.
    void sleep(uint32_t) override { Sleep(0); }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    InstantClock clock;
    return deferredDeletion(argv[1], clock);
}
