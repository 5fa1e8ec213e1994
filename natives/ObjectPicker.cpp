// Native of ObjectPicker: the directory object picker for choosing users and
// groups, owned by a window of this process, returning name, path, class,
// principal name and SID of each choice.
#include <windows.h>

#include <jni.h>
#include <objbase.h>
#include <objsel.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "ComOwner.h"
#include "base/Handles.h"
#include "JniHelpers.h"
#include "LateBound.h"

namespace {

using SidToStringFunction = BOOL(WINAPI*)(PSID, LPWSTR*);

// Looked up once in the loaded advapi32.
SidToStringFunction sidToString = nullptr;
bool sidToStringLookedUp = false;

// The owner search: the console window, found once per process; the process
// sought and the last visible window of it, set at the start of each search.
bool consoleWindowSought = false;
HWND consoleWindow = nullptr;
DWORD soughtProcess = 0;
HWND candidateWindow = nullptr;

constexpr size_t kConsoleTitleRoom = 8192;
constexpr DWORD kTitleSettleMs = 40;

HWND findConsoleWindow() {
    std::wstring title(kConsoleTitleRoom, L'\0');
    const DWORD length = GetConsoleTitleW(title.data(), static_cast<DWORD>(title.size()));
    if (length == 0) return nullptr;
    title.resize(length < title.size() ? length : title.size() - 1);
    // A title no other window has, to find the console's window by it.
    wchar_t unique[32];
    _snwprintf(unique, 31, L"%d/%d", static_cast<int>(GetTickCount()), static_cast<int>(GetCurrentProcessId()));
    unique[31] = L'\0';
    SetConsoleTitleW(unique);
    Sleep(kTitleSettleMs);
    const HWND window = FindWindowW(nullptr, unique);
    SetConsoleTitleW(title.c_str());
    return window;
}

BOOL CALLBACK considerWindow(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == soughtProcess && IsWindowVisible(window) && window != consoleWindow) candidateWindow = window;
    return TRUE;
}

// The last visible top-level window of this process in enumeration order
// that is not its console, else the console window.
HWND ownerWindow() {
    if (!consoleWindowSought) {
        consoleWindow = findConsoleWindow();
        consoleWindowSought = true;
    }
    soughtProcess = GetCurrentProcessId();
    candidateWindow = nullptr;
    EnumWindows(considerWindow, 0);
    return candidateWindow != nullptr ? candidateWindow : consoleWindow;
}

constexpr ULONG kGroupsUplevel = 0x3F4;
constexpr ULONG kGroupsDownlevel = DSOP_DOWNLEVEL_FILTER_LOCAL_GROUPS | DSOP_DOWNLEVEL_FILTER_GLOBAL_GROUPS;
constexpr ULONG kServiceAccountsDownlevel = 0x800C4000;  // system, local service, network service
constexpr ULONG kAllScopes = 0x36F;

// The text of a fetched objectSID value (bytes in a safe array), or empty when
// the value is no valid SID.
std::wstring sidText(const VARIANT* value) {
    if (value == nullptr || value->vt != (VT_ARRAY | VT_UI1) || value->parray == nullptr) return {};
    SAFEARRAY* array = value->parray;
    LONG lower = 0, upper = -1;
    if (FAILED(lateBound::SafeArrayGetLBound(array, 1, &lower)) || FAILED(lateBound::SafeArrayGetUBound(array, 1, &upper)) ||
        upper < lower)
        return {};
    const size_t size = static_cast<size_t>(upper - lower) + 1;
    void* data = nullptr;
    if (FAILED(lateBound::SafeArrayAccessData(array, &data))) return {};
    std::wstring text;
    const PSID sid = data;
    // The bytes come from the directory: they must hold a whole SID.
    if (size >= 8 && IsValidSid(sid) && GetLengthSid(sid) <= size) {
        LPWSTR converted = nullptr;
        if (sidToString(sid, &converted) && converted != nullptr) {
            text = converted;
            LocalFree(converted);
        }
    }
    lateBound::SafeArrayUnaccessData(array);
    return text;
}

jstring optionalString(JNIEnv* env, const wchar_t* text) { return text != nullptr ? newJavaString(env, text) : nullptr; }

// COM initialised on this thread until the end of the native.
class ComScope {
public:
    ComScope() : ok_(SUCCEEDED(lateBound::CoInitialize(nullptr))) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (ok_) lateBound::CoUninitialize();
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

class LockedSelection {
public:
    explicit LockedSelection(STGMEDIUM& medium) : medium_(medium) {
        if (medium_.tymed == TYMED_HGLOBAL && medium_.hGlobal != nullptr)
            list_ = static_cast<const DS_SELECTION_LIST*>(GlobalLock(medium_.hGlobal));
    }
    LockedSelection(const LockedSelection&) = delete;
    LockedSelection& operator=(const LockedSelection&) = delete;
    ~LockedSelection() {
        if (list_ != nullptr) GlobalUnlock(medium_.hGlobal);
        lateBound::ReleaseStgMedium(&medium_);
    }
    const DS_SELECTION_LIST* get() const { return list_; }
    // Whether the memory holds as many selections as the list claims.
    bool whole() const {
        if (list_ == nullptr) return false;
        const size_t size = GlobalSize(medium_.hGlobal);
        const size_t head = offsetof(DS_SELECTION_LIST, aDsSelection);
        return size >= head && list_->cItems <= (size - head) / sizeof(DS_SELECTION);
    }

private:
    STGMEDIUM& medium_;
    const DS_SELECTION_LIST* list_ = nullptr;
};

jobjectArray resultArray(JNIEnv* env, const DS_SELECTION_LIST& list) {
    const LocalRef<jclass> resultClass(
        env, env->FindClass("com/corvolane/runtime/installer/platform/win32/ObjectPicker$Result"));
    if (!resultClass) return nullptr;
    const jmethodID constructor = env->GetMethodID(
        resultClass.get(), "<init>",
        "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    if (constructor == nullptr) return nullptr;
    const jobjectArray array = env->NewObjectArray(static_cast<jsize>(list.cItems), resultClass.get(), nullptr);
    if (array == nullptr) return nullptr;
    for (ULONG i = 0; i < list.cItems; ++i) {
        const DS_SELECTION& selection = list.aDsSelection[i];
        const std::wstring sid = list.cFetchedAttributes > 0 ? sidText(selection.pvarFetchedAttributes) : std::wstring();
        const LocalRef<jstring> name(env, optionalString(env, selection.pwzName));
        const LocalRef<jstring> path(env, optionalString(env, selection.pwzADsPath));
        const LocalRef<jstring> objectClass(env, optionalString(env, selection.pwzClass));
        const LocalRef<jstring> principal(env, optionalString(env, selection.pwzUPN));
        const LocalRef<jstring> sidString(env, sid.empty() ? nullptr : newJavaString(env, sid));
        // A string or result that could not be made leaves the JVM's error
        // pending: nothing more is made, and the Java caller sees the error.
        if (env->ExceptionCheck()) {
            env->DeleteLocalRef(array);
            return nullptr;
        }
        const LocalRef<jobject> result(env, env->NewObject(resultClass.get(), constructor, name.get(), path.get(),
                                                           objectClass.get(), principal.get(), sidString.get()));
        if (!result) {
            env->DeleteLocalRef(array);
            return nullptr;
        }
        env->SetObjectArrayElement(array, static_cast<jsize>(i), result.get());
    }
    return array;
}

}  // namespace

extern "C" {

JNIEXPORT jobjectArray JNICALL Java_com_corvolane_runtime_installer_platform_win32_ObjectPicker_show0(
    JNIEnv* env, jclass, jboolean multiple, jboolean groups, jboolean users, jboolean wellKnown, jboolean localOnly) {
    if (!sidToStringLookedUp) {
        if (const HMODULE advapi = GetModuleHandleW(L"advapi32.dll"))
            sidToString = reinterpret_cast<SidToStringFunction>(
                reinterpret_cast<void*>(GetProcAddress(advapi, "ConvertSidToStringSidW")));
        sidToStringLookedUp = true;
    }
    if (sidToString == nullptr) return nullptr;

    const HWND owner = ownerWindow();
    if (owner == nullptr) {
        std::printf("could not find window\n");
        std::fflush(stdout);
        return nullptr;
    }

    const ComScope com;
    if (!com.ok()) return nullptr;
    jobjectArray array = nullptr;
    {
        ComOwner<IDsObjectPicker> picker;
        if (FAILED(lateBound::CoCreateInstance(CLSID_DsObjectPicker, nullptr, CLSCTX_INPROC_SERVER, IID_IDsObjectPicker,
                                    picker.putVoid())))
            return nullptr;

        ULONG uplevel = 0;
        ULONG downlevel = 0;
        if (groups) {
            uplevel |= kGroupsUplevel;
            downlevel |= kGroupsDownlevel;
        }
        if (users) {
            uplevel |= DSOP_FILTER_USERS;
            downlevel |= DSOP_DOWNLEVEL_FILTER_USERS;
        }
        if (wellKnown) {
            uplevel |= DSOP_FILTER_WELL_KNOWN_PRINCIPALS;
            downlevel |= groups ? DSOP_DOWNLEVEL_FILTER_ALL_WELLKNOWN_SIDS : kServiceAccountsDownlevel;
        }
        DSOP_SCOPE_INIT_INFO scope{};
        scope.cbSize = sizeof scope;
        scope.flType = localOnly ? DSOP_SCOPE_TYPE_TARGET_COMPUTER : kAllScopes;
        scope.flScope = DSOP_SCOPE_FLAG_DEFAULT_FILTER_USERS | DSOP_SCOPE_FLAG_DEFAULT_FILTER_GROUPS;
        scope.FilterFlags.Uplevel.flBothModes = uplevel;
        scope.FilterFlags.flDownlevel = downlevel;
        PCWSTR attributes[] = {L"objectSID"};
        DSOP_INIT_INFO init{};
        init.cbSize = sizeof init;
        init.cDsScopeInfos = 1;
        init.aDsScopeInfos = &scope;
        init.flOptions = multiple ? DSOP_FLAG_MULTISELECT : 0;
        init.cAttributesToFetch = 1;
        init.apwzAttributeNames = attributes;
        if (FAILED(picker->Initialize(&init))) return nullptr;

        ComOwner<IDataObject> data;
        if (picker->InvokeDialog(owner, data.put()) != S_OK || !data) return nullptr;

        FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"CFSTR_DSOP_DS_SELECTION_LIST")), nullptr,
                         DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (FAILED(data->GetData(&format, &medium))) return nullptr;
        const LockedSelection selection(medium);
        if (selection.whole()) array = resultArray(env, *selection.get());
    }
    std::fflush(stdout);
    return array;
}

}  // extern "C"
