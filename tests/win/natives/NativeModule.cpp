// A stand-in for a module that carries the natives: it exports every native
// under its JNI export name as a function that only records that it was called
// and returns 0 (false, null, 0 for every result type). Registration tests pass
// it to registerNatives and let the Java side call natives through the
// registered pointers, which shows that each pointer is the named export.
// Built in variants that lack single exports (see CMakeLists.txt).
#include <jni.h>

#include <mutex>
#include <string>

namespace {
// Java code may call the natives from several threads, so every access to calls goes through this
// lock.
std::mutex callsLock;
// Grows for the lifetime of the module; nothing in the module clears it.
std::string calls;

void record(const char* native) {
    std::lock_guard lock(callsLock);
    calls += native;
    calls += '\n';
}
}  // namespace

// The calls so far, "Class.method" one a line, oldest first.
extern "C" __declspec(dllexport) const char* recordedNativeCalls() {
    // The returned pointer must outlive the lock, so the text is copied into a static string under
    // the lock. The pointer stays valid until the next call overwrites the copy, so a caller must
    // copy the text out before calling again.
    static std::string copy;
    std::lock_guard lock(callsLock);
    copy = calls;
    return copy.c_str();
}

// Pastes the class and method onto the package prefix to form the JNI export name. For example,
// RECORDING_NATIVE(Misc, reboot0) exports
// Java_com_corvolane_runtime_installer_platform_win32_Misc_reboot0, which records "Misc.reboot0".
// JNI would escape an underscore in a name as _1, but none of the listed names contains one, so
// plain pasting yields the exact export. Every stub takes only the environment and receiver and
// returns a jlong of 0, whatever the real native's parameters and result type.
#define RECORDING_NATIVE(cls, method)                                                                      \
    extern "C" __declspec(dllexport) jlong JNICALL                                                         \
        Java_com_corvolane_runtime_installer_platform_win32_##cls##_##method(JNIEnv*, jobject) {            \
        record(#cls "." #method);                                                                          \
        return 0;                                                                                          \
    }

// An entry inside #ifndef is dropped when the build defines that macro, giving a module that lacks
// exactly that one export while keeping all the others.
RECORDING_NATIVE(ACLHandling, addACE)
RECORDING_NATIVE(FileVersion, compare0)
RECORDING_NATIVE(FolderInfo, getSpecialFolder0)
RECORDING_NATIVE(FolderInfo, getPathFromRegistry0)
RECORDING_NATIVE(FolderInfo, getWindowsDirectory0)
RECORDING_NATIVE(FolderInfo, getSystemDirectory0)
RECORDING_NATIVE(FolderInfo, getDriveType0)
RECORDING_NATIVE(FolderInfo, getShortPathName0)
RECORDING_NATIVE(FolderInfo, getDownloadsDirectory0)
RECORDING_NATIVE(Misc, reboot0)
RECORDING_NATIVE(Misc, getRunningModules0)
RECORDING_NATIVE(Misc, getEnvVarPairs0)
RECORDING_NATIVE(Misc, broadcastSettingChange0)
RECORDING_NATIVE(Misc, getPhysicalMemory0)
RECORDING_NATIVE(Misc, getFreeDiskSpace0)
RECORDING_NATIVE(Misc, moveWithDelayUntilReboot0)
RECORDING_NATIVE(Misc, toFront0)
RECORDING_NATIVE(Misc, terminateProcesses0)
RECORDING_NATIVE(Misc, getWindowTitle0)
RECORDING_NATIVE(Misc, launch0)
RECORDING_NATIVE(ObjectPicker, show0)
RECORDING_NATIVE(Registry, keyExists0)
RECORDING_NATIVE(Registry, createKey0)
#ifndef WITHOUT_REGISTRY_GETVALUE0
RECORDING_NATIVE(Registry, getValue0)
#endif
RECORDING_NATIVE(Registry, setValue0)
RECORDING_NATIVE(Registry, deleteValue0)
RECORDING_NATIVE(Registry, deleteKey0)
RECORDING_NATIVE(Registry, saveKey0)
RECORDING_NATIVE(Registry, restoreKey0)
RECORDING_NATIVE(Registry, enumSubKeys0)
RECORDING_NATIVE(Registry, enumValues0)
RECORDING_NATIVE(Registry, changeNotifyAssociations0)
#ifndef WITHOUT_SHELLLINK_CREATE0
RECORDING_NATIVE(ShellLink, create0)
#endif
RECORDING_NATIVE(ShellLink, createWide0)
RECORDING_NATIVE(ShellLink, changeNotify0)
RECORDING_NATIVE(ShellLink, initialize0)
RECORDING_NATIVE(ShellLink, uninitialize)
RECORDING_NATIVE(VistaFileChooser, initialize0)
RECORDING_NATIVE(VistaFileChooser, displayDialog0)
RECORDING_NATIVE(VistaTaskDialog, show0)
RECORDING_NATIVE(Win32CommunicationBackend, getInvalidHandle0)
RECORDING_NATIVE(Win32CommunicationBackend, createListener0)
RECORDING_NATIVE(Win32CommunicationBackend, readDataBlock0)
RECORDING_NATIVE(Win32CommunicationBackend, writeDataBlock0)
RECORDING_NATIVE(Win32CommunicationBackend, connectClient0)
RECORDING_NATIVE(Win32CommunicationBackend, connectNamedPipe0)
RECORDING_NATIVE(Win32CommunicationBackend, disconnectNamedPipe0)
RECORDING_NATIVE(Win32CommunicationBackend, closeHandle0)
RECORDING_NATIVE(Win32CommunicationBackend, isProcessAlive0)
RECORDING_NATIVE(Win32CommunicationBackend, getCurrentProcessId0)
RECORDING_NATIVE(Win32Services, installService0)
RECORDING_NATIVE(Win32Services, changeServiceConfig0)
RECORDING_NATIVE(Win32Services, setRestartServiceConfig0)
RECORDING_NATIVE(Win32Services, stopService0)
RECORDING_NATIVE(Win32Services, startService0)
RECORDING_NATIVE(Win32Services, uninstallService0)
RECORDING_NATIVE(Win32Services, queryStatus0)
RECORDING_NATIVE(Win32Services, getStartType0)
RECORDING_NATIVE(Win32Services, getServiceBinary0)
RECORDING_NATIVE(Win32UserInfo, isMemberOfGroup0)
RECORDING_NATIVE(Win32UserInfo, executeElevated0)
RECORDING_NATIVE(Win32UserInfo, getElevationType0)
RECORDING_NATIVE(Win32UserInfo, addUser0)
RECORDING_NATIVE(Win32UserInfo, deleteUser0)
RECORDING_NATIVE(Win32UserInfo, deleteLocalGroup0)
RECORDING_NATIVE(Win32UserInfo, getAccountName0)
RECORDING_NATIVE(Win32UserInfo, getUserProfileDirectory0)
RECORDING_NATIVE(Win32UserInfo, getUserSid0)
RECORDING_NATIVE(Win32UserInfo, setLsaAccountRight0)
RECORDING_NATIVE(WinGuiHelper, getHwnd0)
