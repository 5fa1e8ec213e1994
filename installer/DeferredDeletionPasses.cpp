/*
 * Runs the deletion passes against the DeletionSystem and DeletionClock interfaces. Each pass
 * rereads and reparses the list, waits for its semaphore, then tries the files before the
 * directories. PassState carries across passes what is still present and what was scheduled. After
 * the passes the list is deleted and the reboot is chosen. The choice uses the options of the last
 * list that had an option section and the texts of the first pass.
 */
#include "DeferredDeletionPasses.h"

#include <set>

#include "DeferredDeletionList.h"

namespace {

// somethingRemains is reset at the start of each pass; scheduledAtLastPass can only be set during
// the last pass.
struct PassState {
    bool somethingRemains = false;
    bool scheduledAtLastPass = false;
    // Launcher temporary items already handed to Windows: once is enough.
    std::set<std::u16string> scheduledTemporary;
};

// Deletes one item; what stays is scheduled for the reboot or left for the next pass.
void deleteItem(DeletionSystem& system, const std::u16string& path, bool directory, bool lastPass,
                bool rebootDeletion, PassState& state) {
    if (directory ? system.removeDirectory(path) : system.deleteFile(path)) return;
    // If the delete failed but the item is gone anyway, it counts as done.
    if (!system.exists(path)) return;
    // Launcher temporary items never set somethingRemains, so they cause no further passes. They
    // are handed to Windows at their first failure in any pass, whatever the options say.
    if (isLauncherTemporaryItem(path)) {
        if (state.scheduledTemporary.insert(path).second) system.deleteAtReboot(path);
        return;
    }
    state.somethingRemains = true;
    // Scheduling happens only on the last pass and only with a reboot option. A scheduled
    // directory is handed over silently, while a scheduled file leads to the reboot question or a
    // pending-reboot mark.
    if (lastPass && rebootDeletion && system.deleteAtReboot(path) && !directory) state.scheduledAtLastPass = true;
}

// Reboots; when Windows refuses, shows the warning (if there is one).
void rebootOrWarn(DeletionSystem& system, const std::u16string& warning) {
    if (system.reboot()) return;
    if (deletionTextShown(warning)) system.showRebootWarning(warning);
}

}  // namespace

// The loop has no time limit; it ends only when semaphoreExists returns false.
void waitForSemaphoreGone(DeletionSystem& system, DeletionClock& clock, const std::u16string& name) {
    while (system.semaphoreExists(name)) clock.sleep(kSemaphorePollPause);
}

void runDeferredDeletion(DeletionSystem& system, DeletionClock& clock) {
    std::u16string question, warning;
    bool forceReboot = false, rebootDeletion = false;
    PassState state;
    // With 60 passes and 500 ms pauses there are at most 59 pauses, about 29.5 seconds, plus any
    // semaphore waits.
    for (int pass = 1; pass <= kDeletionPasses; ++pass) {
        std::string bytes;
        // An unreadable list ends the passes. State and options from earlier passes stay in
        // effect.
        if (!system.readList(bytes)) break;
        const DeletionList list = parseDeletionList(bytes);
        state.somethingRemains = false;
        // The wait runs on every pass; after the first, the semaphore is normally gone and the
        // call returns at once.
        if (list.semaphore) waitForSemaphoreGone(system, clock, *list.semaphore);
        if (list.hasOptions) {
            forceReboot = list.forceReboot();
            rebootDeletion = list.rebootDeletion();
            if (pass == 1) {
                question = list.question;
                warning = list.warning;
            }
        }
        const bool lastPass = pass == kDeletionPasses;
        for (const std::u16string& file : list.files) deleteItem(system, file, false, lastPass, rebootDeletion, state);
        for (const std::u16string& dir : list.directories)
            deleteItem(system, dir, true, lastPass, rebootDeletion, state);
        if (!state.somethingRemains) break;
        // No pause follows the last pass.
        if (pass < kDeletionPasses) clock.sleep(kDeletionPassPause);
    }

    // The list is deleted whether or not its items were.
    system.deleteList();
    if (rebootDeletion) system.deleteOwnExecutableAtReboot();
    if (forceReboot) {
        rebootOrWarn(system, warning);
        return;
    }
    // This is reached only without force_reboot. If the question is absent or answered No, the
    // reboot is only recorded as pending.
    if (state.scheduledAtLastPass) {
        if (deletionTextShown(question) && system.askToReboot(question)) {
            rebootOrWarn(system, warning);
            return;
        }
        system.markRebootPending();
    }
}
