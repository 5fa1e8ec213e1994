// The decisions of the deferred-deletion mode: how often the list is read and
// worked through, the pauses between the passes, what is handed to Windows
// for the next reboot, and whether the mode reboots, asks to reboot or
// records a pending reboot. Portable: the machine and the time come through
// the two interfaces below, so that the whole sequence runs against a fake
// file system and a fake clock; DeferredDeletionWin.cpp supplies the real ones.
#pragma once

#include <cstdint>
#include <string>

// Passes over the list while something stays locked, and the pause after
// each pass but the last: about 30 seconds of retries in all.
inline constexpr int kDeletionPasses = 60;
inline constexpr uint32_t kDeletionPassPause = 500;
// The pause between two looks at the installer's semaphore.
inline constexpr uint32_t kSemaphorePollPause = 200;

// The time of the mode: it only ever pauses.
class DeletionClock {
public:
    virtual ~DeletionClock() = default;
    virtual void sleep(uint32_t milliseconds) = 0;
};

// What the mode does on the machine. Paths are as the list names them.
class DeletionSystem {
public:
    virtual ~DeletionSystem() = default;
    // The whole list file; false when it cannot be opened.
    virtual bool readList(std::string& bytes) = 0;
    // Creates a semaphore of that name and closes it again; true when one
    // existed already.
    virtual bool semaphoreExists(const std::u16string& name) = 0;
    virtual bool deleteFile(const std::u16string& path) = 0;
    virtual bool removeDirectory(const std::u16string& path) = 0;
    virtual bool exists(const std::u16string& path) = 0;
    // Hands the item's deletion to Windows for the next reboot; true when
    // that was accepted.
    virtual bool deleteAtReboot(const std::u16string& path) = 0;
    virtual void deleteList() = 0;
    virtual void deleteOwnExecutableAtReboot() = 0;
    // True when Windows accepted the reboot request.
    virtual bool reboot() = 0;
    // The message box with the warning that a reboot failed.
    virtual void showRebootWarning(const std::u16string& text) = 0;
    // The message box with the reboot question; true when answered Yes.
    virtual bool askToReboot(const std::u16string& question) = 0;
    virtual void markRebootPending() = 0;
};

// Returns once no semaphore of that name exists, however long that takes.
void waitForSemaphoreGone(DeletionSystem& system, DeletionClock& clock, const std::u16string& name);

// The whole mode after its start: passes over the list, then the list's
// deletion, the executable's scheduling and the reboot decisions.
void runDeferredDeletion(DeletionSystem& system, DeletionClock& clock);
