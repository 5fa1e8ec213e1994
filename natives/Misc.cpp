// Natives of com/corvolane/runtime/installer/platform/win32/Misc: ending and
// listing processes, windows of the own process and of others, the
// environment, reboot, memory and disk space, starting programs.
#include "Misc.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "base/Handles.h"
#include "JniHelpers.h"
#include "base/Reboot.h"
#include "base/SystemLibrary.h"

// Both names are read on each getRunningModules0 call, which loads and frees the libraries every
// time, so reassigning a name takes effect on the next call.
const wchar_t* miscProcessStatusLibrary = L"Psapi.DLL";
const wchar_t* miscKernelLibrary = L"Kernel32.DLL";

namespace {

// A null module yields a null function without calling GetProcAddress, so a library that failed to
// load simply makes each of its lookups null.
template <typename Fn>
Fn* procAddress(HMODULE module, const char* name) {
    return module != nullptr ? reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// ---- terminateProcesses0, polite mode ----

struct PoliteClose {
    const jint* ids;
    jsize count;
    // One flag per index of ids; it is set when a visible window of that process is found.
    std::vector<unsigned char> windowFound;
    // Starts at 1 and drops to 0 when a WM_CLOSE cannot be posted or when an id has no visible
    // window.
    jint result;
};

// Invisible windows are skipped. An id that appears twice in the array matches the same window
// twice, so WM_CLOSE is posted to it twice. The callback always returns TRUE, so every top-level
// window is visited.
BOOL CALLBACK closeWindowsOfProcesses(HWND window, LPARAM param) {
    auto& state = *reinterpret_cast<PoliteClose*>(param);
    if (!IsWindowVisible(window)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    for (jsize i = 0; i < state.count; ++i) {
        if (static_cast<DWORD>(state.ids[i]) != pid) continue;
        state.windowFound[static_cast<size_t>(i)] = 1;
        if (!PostMessageW(window, WM_CLOSE, 0, 0)) state.result = 0;
    }
    return TRUE;
}

// Results: 1 when the processes ended within timeLimit, or when count is 0; 0 when some id had no
// visible window or a post failed; 2 when a process could not be opened or the wait failed; 3 on
// timeout. A 0 takes precedence over a 2. For example, with ids {10, 20} where 20 has no visible
// window, the result is 0 even though 10 was asked to close.
jint closePolitely(const jint* ids, jsize count, jint timeLimit) {
    if (count == 0) return 1;  // nothing to close and nothing to wait for
    // The handles to wait on are opened before anything is asked to close: a
    // process that ends at once is still waited for (its handle is
    // signalled), and its id cannot be handed to an unrelated process in
    // between.
    std::vector<UniqueHandle> processes;
    std::vector<HANDLE> handles;
    bool openFailed = false;
    for (jsize i = 0; i < count; ++i) {
        // SYNCHRONIZE is the only access the wait needs.
        UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(ids[i])));
        if (!process) {
            openFailed = true;
            continue;
        }
        // handles is the plain array that WaitForMultipleObjects takes, while processes owns the
        // same handles and closes them on return.
        handles.push_back(process.get());
        processes.push_back(std::move(process));
    }

    PoliteClose state{ids, count, std::vector<unsigned char>(static_cast<size_t>(count), 0), 1};
    EnumWindows(closeWindowsOfProcesses, reinterpret_cast<LPARAM>(&state));
    for (unsigned char found : state.windowFound)
        if (!found) state.result = 0;
    if (state.result == 0) return 0;
    // The windows have already been asked to close by this point, but an unopened process cannot
    // be waited for, so 2 is returned without waiting.
    if (openFailed) return 2;

    // More than MAXIMUM_WAIT_OBJECTS handles make the wait fail: result 2.
    const DWORD waited =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, static_cast<DWORD>(timeLimit));
    // The wait passes TRUE for waiting on all handles, so WAIT_OBJECT_0 means every process ended.
    // handles cannot be empty here, because an empty list would already have returned 2. A
    // timeLimit of -1 casts to 0xFFFFFFFF, which is INFINITE.
    if (waited == WAIT_TIMEOUT) return 3;
    if (waited != WAIT_OBJECT_0) return 2;
    return 1;
}

// Forced mode: every process is opened once, before any is ended, and ended
// through that handle; an id repeated in the array names the same process.
jint terminateForcibly(const jint* ids, jsize count) {
    jint result = 1;
    std::vector<DWORD> opened;
    std::vector<UniqueHandle> processes;
    for (jsize i = 0; i < count; ++i) {
        const DWORD pid = static_cast<DWORD>(ids[i]);
        // Only ids that opened are recorded. An id that failed to open is therefore tried again
        // when it repeats, and the result is still 0.
        if (std::find(opened.begin(), opened.end(), pid) != opened.end()) continue;
        UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
        if (!process) {
            result = 0;
            continue;
        }
        opened.push_back(pid);
        processes.push_back(std::move(process));
    }
    for (const UniqueHandle& process : processes)
        if (!TerminateProcess(process.get(), 0)) result = 0;
    return result;
}

// ---- getWindowTitle0 ----

constexpr int kTitleUnits = 4096;

struct TitleSearch {
    DWORD pid;
    std::wstring title;
};

// Every window of the process that has a non-empty title overwrites the title, and the first
// visible one stops the enumeration. The result is therefore the first visible titled window, else
// the last invisible titled window seen, else empty.
BOOL CALLBACK findTitleOfProcess(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<TitleSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search.pid) return TRUE;
    wchar_t text[kTitleUnits];
    // GetWindowTextW truncates the title to kTitleUnits - 1 units and returns the number it
    // copied.
    const int n = GetWindowTextW(window, text, kTitleUnits);
    if (n <= 0) return TRUE;
    search.title.assign(text, static_cast<size_t>(n));
    return IsWindowVisible(window) ? FALSE : TRUE;
}

// ---- toFront0 ----

BOOL CALLBACK bringOwnWindowToFront(HWND window, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // The second call brings the window's last active popup to the front, which is the window
    // itself when it has no popup, so a dialog ends up above its owner.
    if (pid == GetCurrentProcessId() && IsWindowVisible(window)) {
        SetForegroundWindow(window);
        SetForegroundWindow(GetLastActivePopup(window));
    }
    return TRUE;
}

// ---- getRunningModules0 ----

constexpr size_t kModuleTextUnits = 4096;

// "%d " and the image path, or nothing when the path cannot be read.
bool processStatusEntry(DWORD pid, decltype(&QueryFullProcessImageNameW) queryImage,
                        decltype(&GetModuleFileNameExW) moduleFileName, std::wstring& entry) {
    // QueryFullProcessImageNameW needs only PROCESS_QUERY_INFORMATION, while GetModuleFileNameExW
    // also needs PROCESS_VM_READ.
    UniqueHandle process(OpenProcess(
        queryImage != nullptr ? PROCESS_QUERY_INFORMATION : PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process) return false;
    const std::wstring prefix = std::to_wstring(pid) + L" ";
    // The prefix and the path together stay under kModuleTextUnits. For pid 1234 the prefix "1234
    // " is 5 units long, which leaves a room of 4091.
    const DWORD room = static_cast<DWORD>(kModuleTextUnits - prefix.size());
    std::wstring path(room, L'\0');
    DWORD length = 0;
    if (queryImage != nullptr) {
        DWORD size = room;
        // size goes in as the buffer's capacity in units and comes back as the number of units
        // written, without the NUL.
        if (!queryImage(process.get(), 0, path.data(), &size)) return false;
        length = size;
        // An image name ending in ".tmp" is read again from the module list (the
        // text can end so only when the path itself has four units or more).
        if (length >= 4 && path.compare(length - 4, 4, L".tmp") == 0 && moduleFileName != nullptr) {
            // The first handle is closed before the second is opened, so at most one handle to the
            // process is held at a time.
            process.reset();
            const UniqueHandle again(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
            if (again) {
                std::wstring reread(room, L'\0');
                const DWORD n = moduleFileName(again.get(), nullptr, reread.data(), room);
                // When the re-read returns 0, the first image name is kept.
                if (n != 0) {
                    path = std::move(reread);
                    length = n;
                }
            }
        }
    } else {
        length = moduleFileName(process.get(), nullptr, path.data(), room);
        if (length == 0) return false;
    }
    // GetModuleFileNameExW returns room when it truncated the path. The clamp to room - 1 keeps
    // the entry at most kModuleTextUnits - 1 units; for pid 1234 that is 5 + 4090 = 4095.
    if (length >= room) length = room - 1;
    entry = prefix + path.substr(0, length);
    return true;
}

void processStatusModules(std::vector<std::wstring>& list) {
    const UniqueModule psapi(loadSystemLibrary(miscProcessStatusLibrary));
    const UniqueModule kernel(loadSystemLibrary(miscKernelLibrary));
    const auto enumProcesses = procAddress<decltype(EnumProcesses)>(psapi.get(), "EnumProcesses");
    const auto moduleFileName = procAddress<decltype(GetModuleFileNameExW)>(psapi.get(), "GetModuleFileNameExW");
    const auto queryImage =
        procAddress<decltype(QueryFullProcessImageNameW)>(kernel.get(), "QueryFullProcessImageNameW");
    // The loop needs EnumProcesses and at least one of the two functions that read a path.
    if (enumProcesses == nullptr || (moduleFileName == nullptr && queryImage == nullptr)) return;
    std::vector<DWORD> pids(0x8010 / sizeof(DWORD));
    DWORD bytes = 0;
    // EnumProcesses fills only what fits in the buffer and reports the bytes it wrote in bytes, so
    // any process ids beyond the buffer's capacity are not listed.
    if (!enumProcesses(pids.data(), static_cast<DWORD>(pids.size() * sizeof(DWORD)), &bytes)) return;
    for (size_t i = 0; i < bytes / sizeof(DWORD); ++i) {
        if (pids[i] == 0) continue;
        std::wstring entry;
        if (processStatusEntry(pids[i], queryImage, moduleFileName, entry)) list.push_back(std::move(entry));
    }
}

void toolHelpModules(std::vector<std::wstring>& list) {
    const UniqueModule kernel(loadSystemLibrary(miscKernelLibrary));
    const auto snapshot = procAddress<decltype(CreateToolhelp32Snapshot)>(kernel.get(), "CreateToolhelp32Snapshot");
    const auto first = procAddress<decltype(Process32FirstW)>(kernel.get(), "Process32FirstW");
    const auto next = procAddress<decltype(Process32NextW)>(kernel.get(), "Process32NextW");
    const auto firstModule = procAddress<decltype(Module32FirstW)>(kernel.get(), "Module32FirstW");
    if (snapshot == nullptr || first == nullptr || next == nullptr) {
        std::printf("could not load functions %p %p %p %p %p %d\n", reinterpret_cast<void*>(snapshot),
                    reinterpret_cast<void*>(first), reinterpret_cast<void*>(next), reinterpret_cast<void*>(firstModule),
                    static_cast<void*>(kernel.get()), static_cast<int>(GetLastError()));
        std::fflush(stdout);
        return;
    }
    // The snapshot covers every process. For each process, the first entry of its own module
    // snapshot gives szExePath, the path of its executable.
    const UniqueFile processes(snapshot(TH32CS_SNAPALL, 0));
    if (!processes) return;
    PROCESSENTRY32W process{};
    process.dwSize = sizeof process;  // 568
    for (BOOL more = first(processes.get(), &process); more; more = next(processes.get(), &process)) {
        // Without Module32FirstW no path can be read, so the loop walks the processes but adds
        // nothing.
        if (process.th32ProcessID == 0 || firstModule == nullptr) continue;
        const UniqueFile modules(snapshot(TH32CS_SNAPMODULE, process.th32ProcessID));
        if (!modules) continue;
        MODULEENTRY32W module{};
        module.dwSize = sizeof module;  // 1080
        if (!firstModule(modules.get(), &module)) continue;
        std::wstring entry = std::to_wstring(process.th32ProcessID) + L" " + module.szExePath;
        // The entry is truncated to at most kModuleTextUnits - 1 units, the same bound the other
        // path keeps.
        if (entry.size() >= kModuleTextUnits) entry.resize(kModuleTextUnits - 1);
        list.push_back(std::move(entry));
    }
}

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_com_corvolane_runtime_installer_platform_win32_Misc_reboot0(JNIEnv*, jclass) {
    rebootNow();
}

extern "C" JNIEXPORT jobjectArray JNICALL Java_com_corvolane_runtime_installer_platform_win32_Misc_getRunningModules0(
    JNIEnv* env, jclass, jboolean keepDebugPrivilegeOff) {
    // The debug privilege is switched on unless the caller asked to keep it off; the flag is
    // inverted here.
    adjustOwnPrivilege(L"SeDebugPrivilege", !keepDebugPrivilegeOff);
    std::vector<std::wstring> list;
    processStatusModules(list);
    // The tool-help walk runs only when the process-status path listed nothing. When both paths
    // list nothing, the result is null rather than an empty array.
    if (list.empty()) toolHelpModules(list);
    if (list.empty()) return nullptr;
    return newStringArray(env, list);
}

extern "C" JNIEXPORT jobjectArray JNICALL
Java_com_corvolane_runtime_installer_platform_win32_Misc_getEnvVarPairs0(JNIEnv* env, jclass) {
    std::vector<std::wstring> list;
    // The block is a run of NUL-terminated strings that ends with an empty one, at which the loop
    // stops. When GetEnvironmentStringsW fails, the result is an empty array rather than null.
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
            list.emplace_back(entry);
        FreeEnvironmentStringsW(block);
    }
    return newStringArray(env, list);
}

extern "C" JNIEXPORT void JNICALL
Java_com_corvolane_runtime_installer_platform_win32_Misc_broadcastSettingChange0(JNIEnv*, jclass) {
    DWORD_PTR answer = 0;
    // SMTO_ABORTIFHUNG and the 5000 ms limit keep a hung window from blocking the caller. The
    // result is not examined.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        5000, &answer);
}

extern "C" JNIEXPORT jlong JNICALL Java_com_corvolane_runtime_installer_platform_win32_Misc_getPhysicalMemory0(JNIEnv*,
                                                                                                               jclass) {
    const UniqueModule kernel(loadSystemLibrary(L"Kernel32.DLL"));
    // GlobalMemoryStatusEx is used when Kernel32 exports it and the call succeeds. Otherwise the
    // code falls back to GlobalMemoryStatus, whose total is a DWORD.
    if (const auto statusEx = procAddress<decltype(GlobalMemoryStatusEx)>(kernel.get(), "GlobalMemoryStatusEx")) {
        MEMORYSTATUSEX status{};
        status.dwLength = 64;
        if (statusEx(&status)) return static_cast<jlong>(status.ullTotalPhys);
        std::printf("error %d\n", static_cast<int>(GetLastError()));
        std::fflush(stdout);
    }
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    return static_cast<jlong>(status.dwTotalPhys);
}

extern "C" JNIEXPORT jlong JNICALL
Java_com_corvolane_runtime_installer_platform_win32_Misc_getFreeDiskSpace0(JNIEnv* env, jclass, jstring directory) {
    const WideText dir = toWideString(env, directory);
    // A null directory is passed to GetDiskFreeSpaceExW as null. The value returned is the space
    // available to the calling user, and -1 means either failure.
    if (dir.failed()) return -1;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(dir.get(), &available, nullptr, nullptr)) return -1;
    return static_cast<jlong>(available.QuadPart);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_corvolane_runtime_installer_platform_win32_Misc_moveWithDelayUntilReboot0(JNIEnv* env, jclass, jstring source,
                                                                                   jstring target) {
    const WideText from = toWideString(env, source);
    const WideText to = toWideString(env, target);
    // A null Java string is not a failure, so a null source or target is passed on to moveAtReboot
    // as null.
    if (from.failed() || to.failed()) return JNI_FALSE;
    return moveAtReboot(from.get(), to.get()) ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT void JNICALL Java_com_corvolane_runtime_installer_platform_win32_Misc_toFront0(JNIEnv*, jclass) {
    EnumWindows(bringOwnWindowToFront, 0);
}

extern "C" JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Misc_terminateProcesses0(
    JNIEnv* env, jclass, jintArray pids, jboolean forced, jint timeLimit) {
    // The elements are only read, so they are discarded on release. A null array gives a null
    // pointer and a length of 0, for which both modes return 1 without reading ids.
    const ArrayElements<jint> ids(env, pids, ReleaseMode::Abort);
    return forced ? terminateForcibly(ids.get(), ids.length()) : closePolitely(ids.get(), ids.length(), timeLimit);
}

extern "C" JNIEXPORT jstring JNICALL
Java_com_corvolane_runtime_installer_platform_win32_Misc_getWindowTitle0(JNIEnv* env, jclass, jint pid) {
    TitleSearch search{static_cast<DWORD>(pid), {}};
    EnumWindows(findTitleOfProcess, reinterpret_cast<LPARAM>(&search));
    // When no titled window is found, the result is an empty Java string, not null.
    return newJavaString(env, search.title);
}

extern "C" JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Misc_launch0(
    JNIEnv* env, jclass, jstring application, jstring commandLine) {
    const WideText app = toWideString(env, application);
    WideText command = toWideString(env, commandLine);
    // A string that could not be read is reported as ERROR_NOT_ENOUGH_MEMORY, in the same code
    // space as the GetLastError values; 0 means the process started.
    if (app.failed() || command.failed()) return static_cast<jint>(ERROR_NOT_ENOUGH_MEMORY);
    // Neither a program nor a command line: nothing to start (some systems'
    // CreateProcessW reads through the null command line).
    if (app.isNull() && command.isNull()) return static_cast<jint>(ERROR_INVALID_PARAMETER);
    // CreateProcessW may write into the command line: hand it a private copy.
    std::wstring line = command.text();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(app.get(), command.isNull() ? nullptr : line.data(), nullptr, nullptr, FALSE,
                        NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &started))
        return static_cast<jint>(GetLastError());
    // The new process's handles are closed at once. The process keeps running and is not waited
    // for.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return 0;
}
