// The single-instance step, the sender of start-up notifications and the
// listener thread of the first instance.
#include "jvm/SingleInstance.h"

#include <jni.h>

#include <vector>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Handles.h"
#include "jvm/JavaSide.h"
#include "jvm/JavaVMLauncher.h"
#include "base/Log.h"
#include "base/ObjectSecurity.h"
#include "base/Paths.h"
#include "base/ProcessWindows.h"
#include "jvm/SingleInstanceText.h"
#include "base/WinText.h"

// Process-wide and never destroyed (as the log is): a thread that still runs
// while the process exits may read it after the static destructors.
std::string& semaphoreName = *new std::string();

namespace {

constexpr unsigned kLastCounter = 100000;
constexpr int kRetries = 50;
constexpr DWORD kRetryDelayMs = 100;
constexpr DWORD kEmptyMailslotDelayMs = 1000;
const wchar_t kPidsKey[] = L"SOFTWARE\\tarnwick-studio\\velto\\pids";

// The semaphore this instance holds for its whole life; never closed.
HANDLE instanceSemaphore = nullptr;

// The launcher's own path as a full path with A to Z lowered; recomputed at
// each use.
std::string normalisedLauncherPath() { return fullPath(moduleFileNameA(), false); }

// Creates the semaphore under semaphoreName; the last error tells whether it
// existed before.
HANDLE createSemaphore(DWORD& error) {
    SetLastError(ERROR_SUCCESS);
    HANDLE handle = CreateSemaphoreW(nullptr, 1, 1, fromFileApiText(semaphoreName).c_str());
    error = GetLastError();
    return handle;
}

void logSemaphore(DWORD error, HANDLE handle) {
    logMessage(L"semaphore name %S, code %d, value %p", semaphoreName.c_str(), static_cast<int>(error), handle);
}

// The name exists but this process gets no handle to it: an object whose DACL
// refuses this user (access denied), or an object of another kind (invalid
// handle). Neither is an instance of this launcher run by the same user, whose
// semaphore has the default rights of that user.
bool heldByAnother(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE; }

// The process id recorded for this launcher file; 0 when there is none or it
// is not exactly 4 bytes long (its type does not matter).
DWORD readInstancePid() {
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kPidsKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return 0;
    DWORD pid = 0;
    DWORD size = sizeof pid;
    const std::wstring name = fromFileApiText(normalisedLauncherPath());
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&pid), &size) !=
            ERROR_SUCCESS ||
        size != sizeof pid)
        return 0;
    return pid;
}

void writeInstancePid(DWORD pid) {
    UniqueKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kPidsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
        return;
    const std::wstring name = fromFileApiText(normalisedLauncherPath());
    RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pid), sizeof pid);
}

std::wstring mailslotPath(DWORD processId) { return fromFileApiText(mailslotName(processId)); }

// Numbered names: every instance gets a semaphore of its own.
void createNumberedSemaphore(const std::string& base) {
    DWORD error = 0;
    HANDLE handle = nullptr;
    unsigned refused = 0;
    for (unsigned n = 0;; ++n) {
        semaphoreName = base + std::to_string(n);
        handle = createSemaphore(error);
        // A name this process may not open is taken as well: stopping there
        // would hand the Java side a semaphore this process does not hold, and
        // whoever waits for it to go away would not wait for this process.
        const bool taken = error == ERROR_ALREADY_EXISTS || heldByAnother(error);
        if (!taken || n >= kLastCounter) break;
        if (heldByAnother(error)) ++refused;
        if (handle != nullptr) CloseHandle(handle);
    }
    if (refused != 0)
        logMessage(L"%d semaphore names were skipped: they exist but may not be opened", static_cast<int>(refused));
    logSemaphore(error, handle);
    instanceSemaphore = handle;
}

// The listener thread's hold on the JVM: attached (as a daemon) when the first
// message arrives, waiting for the JVM until it exists; the Java side's target
// is kept for every later message. The thread detaches before it ends.
class ListenerAttachment {
public:
    ListenerAttachment() = default;
    ListenerAttachment(const ListenerAttachment&) = delete;
    ListenerAttachment& operator=(const ListenerAttachment&) = delete;
    ~ListenerAttachment() {
        if (env_ == nullptr) return;
        releaseStartupTarget(env_, target_);
        detachCurrentThread();
    }

    void deliver(const std::vector<unsigned char>& message, DWORD size) {
        while (env_ == nullptr) {
            env_ = attachCurrentThread();
            if (env_ == nullptr) Sleep(kRetryDelayMs);
        }
        deliverStartupMessage(env_, target_, message.data(), size);
    }

private:
    JNIEnv* env_ = nullptr;
    StartupTarget target_;
};

}  // namespace

void singleInstanceStep(bool notify) {
    const std::string base = semaphorePrefix(configInt(ConfigId::globalSingleInstance) != 0) + mangledPath(normalisedLauncherPath());
    semaphoreName = base;
    if (configInt(ConfigId::singleInstance) == 0) {
        createNumberedSemaphore(base);
        return;
    }

    logMessage(L"single instance mode");
    DWORD error = 0;
    HANDLE handle = createSemaphore(error);
    logSemaphore(error, handle);
    if (handle == nullptr && heldByAnother(error)) {
        // Another user's process holds the name (an instance of another
        // account, or a process that made it to block this launcher). That
        // user's instance records its id under its own HKEY_CURRENT_USER, so
        // there is nobody to hand over to: this start runs on as the first
        // instance of its user, without holding the semaphore.
        logMessage(L"semaphore %S exists but may not be opened (%d): held by another user, no single-instance check",
                   semaphoreName.c_str(), static_cast<int>(error));
    } else if (error == ERROR_ALREADY_EXISTS) {
        if (handle != nullptr) CloseHandle(handle);
        // The first instance records its id only after it made the semaphore.
        DWORD other = readInstancePid();
        for (int retry = 0; other == 0 && retry < kRetries; ++retry) {
            Sleep(kRetryDelayMs);
            other = readInstancePid();
        }
        logMessage(L"other pid %d", static_cast<int>(other));
        if (other != 0) {
            if (configInt(ConfigId::bringToFront) != 0) activateProcessWindows(other, true);
            if (notify) notifyRunningInstance(other, commandLineTail(GetCommandLineW()));
        }
        logMessage(L"exiting");
        exitLauncher(0);
    }
    instanceSemaphore = handle;
    writeInstancePid(GetCurrentProcessId());
    if (!notify) return;

    // Only this user's processes (a second instance runs as the same user:
    // it found this one's id under HKEY_CURRENT_USER), SYSTEM and the
    // Administrators may write to the mailslot. The default descriptor lets
    // any user of the machine hand command lines to the Java side.
    OwnSideSecurity security(TokenUser);
    if (security.attributes() == nullptr)
        logMessage(L"could not build the rights of the mailslot (%d)", static_cast<int>(GetLastError()));
    HANDLE mailslot = security.attributes() == nullptr
                          ? INVALID_HANDLE_VALUE
                          : CreateMailslotW(mailslotPath(GetCurrentProcessId()).c_str(), kMaxNotificationBytes,
                                            MAILSLOT_WAIT_FOREVER, security.attributes());
    if (mailslot == INVALID_HANDLE_VALUE) {
        logMessage(L"creating mailslot failed");
        return;
    }
    logMessage(L"creating mailslot successful");
    UniqueHandle thread(CreateThread(nullptr, 0, startupListenerThread, mailslot, 0, nullptr));
    if (!thread) CloseHandle(mailslot);
}

void notifyRunningInstance(DWORD processId, const std::wstring& tail) {
    const std::string name = mailslotName(processId);
    logMessage(L"mailslot name %S", name.c_str());
    UniqueFile slot(CreateFileW(mailslotPath(processId).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    for (int retry = 0; !slot && retry < kRetries; ++retry) {
        Sleep(kRetryDelayMs);
        slot.reset(CreateFileW(mailslotPath(processId).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!slot) {
        logMessage(L"error mailslot CreateFile %d", static_cast<int>(GetLastError()));
        return;
    }
    const std::string message = notificationMessage(tail);
    DWORD written = 0;
    if (!WriteFile(slot.get(), message.data(), static_cast<DWORD>(message.size()), &written, nullptr))
        logMessage(L"error mailslot WriteFile %d", static_cast<int>(GetLastError()));
    if (written < message.size())
        logMessage(L"error mailslot WriteFile length %d %d", static_cast<int>(written), static_cast<int>(message.size()));
}

DWORD WINAPI startupListenerThread(void* mailslot) {
    UniqueFile slot(static_cast<HANDLE>(mailslot));
    logMessage(L"listening to mailslot");
    ListenerAttachment attachment;
    for (;;) {
        // Blocks until a message is there (the read time-out is unlimited).
        char none = 0;
        DWORD got = 0;
        const BOOL waited = ReadFile(slot.get(), &none, 0, &got, nullptr);
        const DWORD waitError = waited ? ERROR_SUCCESS : GetLastError();
        if (classifyMailslotWait(waited != FALSE, waitError) == MailslotWait::Failed) {
            logMessage(L"error waiting for mailslot %d", static_cast<int>(waitError));
            break;
        }
        DWORD nextSize = 0;
        if (!GetMailslotInfo(slot.get(), nullptr, &nextSize, nullptr, nullptr)) {
            logMessage(L"error reading from mailslot %d", static_cast<int>(GetLastError()));
            break;
        }
        const bool waitInRead = nextSize == MAILSLOT_NO_MESSAGE && zeroByteReadDidNotWait(waited != FALSE, waitError);
        if (nextSize == MAILSLOT_NO_MESSAGE && !waitInRead) {
            logMessage(L"mailslot empty");
            Sleep(kEmptyMailslotDelayMs);
            continue;
        }
        // Wine's zero-byte read returns at once with 109 on an empty slot too:
        // there the listener waits in a read of the largest message, which
        // blocks until one arrives. Polling instead would log "mailslot empty"
        // every second for the life of the instance.
        const DWORD wanted = waitInRead ? kMaxNotificationBytes : nextSize;
        std::vector<unsigned char> message(static_cast<size_t>(wanted) + 2);
        DWORD read = 0;
        if (!ReadFile(slot.get(), message.data(), wanted, &read, nullptr)) {
            logMessage(L"error mailslot ReadFile %d", static_cast<int>(GetLastError()));
            break;
        }
        if (!waitInRead && read != nextSize) {
            logMessage(L"error mailslot read %d instead of %d", static_cast<int>(read), static_cast<int>(nextSize));
            break;
        }
        attachment.deliver(message, read);
    }
    return 0;
}
