// Natives of com/corvolane/runtime/installer/platform/win32/Win32Services:
// install, configure, start, stop, query and remove services of the local
// machine. Each native is one conversation with the service control manager:
// open it, open the service, do one thing, close both.
//
// Results: 0 for success, the GetLastError of the failing call, 5000 when the
// manager does not open, 5001 when a stopped service does not reach the
// stopped state, 1 when ChangeServiceConfig2W is missing; queryStatus0 and
// getStartType0 return the negated state or start type.
#include <windows.h>

#include <jni.h>

#include <string>
#include <vector>

#include "base/Handles.h"
#include "JniHelpers.h"
#include "ServiceRules.h"

namespace {

using UniqueService = UniqueAny<SC_HANDLE, &CloseServiceHandle, kNullHandle>;

constexpr jint kManagerNotOpened = 5000;
constexpr jint kNotStopped = 5001;
constexpr jint kNoConfig2 = 1;
// QueryServiceConfigW reads into a buffer of this many bytes.
constexpr DWORD kConfigBufferBytes = 8192;
constexpr DWORD kStopPollMilliseconds = 500;

jint lastError() { return static_cast<jint>(GetLastError()); }

UniqueService openManager(DWORD access) { return UniqueService(OpenSCManagerW(nullptr, nullptr, access)); }

UniqueService openService(const UniqueService& manager, const WideText& name, DWORD access) {
    return UniqueService(OpenServiceW(manager.get(), name.get(), access));
}

using ChangeServiceConfig2Fn = decltype(&ChangeServiceConfig2W);

ChangeServiceConfig2Fn changeServiceConfig2() {
    const HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    return advapi != nullptr ? CVL_PROC_ADDRESS(advapi, ChangeServiceConfig2W) : nullptr;
}

// Opens the manager and the service and runs the action on the service; the
// frame every native but installService0 shares.
template <typename Action>
jint withService(JNIEnv* env, jstring serviceName, DWORD managerAccess, DWORD serviceAccess, Action action) {
    const UniqueService manager = openManager(managerAccess);
    if (!manager) return kManagerNotOpened;
    const WideText name = toWideString(env, serviceName);
    const UniqueService service = openService(manager, name, serviceAccess);
    if (!service) return lastError();
    return action(service.get());
}

// Reads the service's configuration into a buffer of 8192 bytes; the error
// code of the failing call, or 0.
jint queryConfig(SC_HANDLE service, std::vector<BYTE>& buffer) {
    buffer.assign(kConfigBufferBytes, 0);
    DWORD needed = 0;
    if (!QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()), kConfigBufferBytes, &needed)) {
        return lastError();
    }
    return 0;
}

// Waits while the service is stop-pending. The time limit is the service's
// wait hint, counted again from each raise of its check point. True when the
// service was last seen stopped.
bool waitUntilStopped(SC_HANDLE service) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status)) return false;
    DWORD startTick = GetTickCount();
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_STOP_PENDING) {
        Sleep(kStopPollMilliseconds);
        if (!QueryServiceStatus(service, &status)) return false;
        if (status.dwCheckPoint > checkPoint) {
            startTick = GetTickCount();
            checkPoint = status.dwCheckPoint;
            continue;
        }
        if (GetTickCount() - startTick > status.dwWaitHint) break;
    }
    return status.dwCurrentState == SERVICE_STOPPED;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32Services_installService0(
    JNIEnv* env, jclass, jstring serviceName, jstring displayName, jstring binaryPath) {
    const UniqueService manager = openManager(SC_MANAGER_ALL_ACCESS);
    if (!manager) return kManagerNotOpened;
    const WideText name = toWideString(env, serviceName);
    const WideText display = toWideString(env, displayName);
    const WideText binary = toWideString(env, binaryPath);
    // No account: the service runs as the local system account.
    const UniqueService service(CreateServiceW(manager.get(), name.get(), display.get(), SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                               binary.get(), nullptr, nullptr, nullptr, nullptr, nullptr));
    return service ? 0 : lastError();
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32Services_changeServiceConfig0(
    JNIEnv* env, jclass, jstring serviceName, jstring displayName, jstring binaryPath, jint serviceType, jint startType,
    jstring dependencies, jstring account, jstring password, jstring description) {
    const UniqueService manager = openManager(SC_MANAGER_ALL_ACCESS);
    if (!manager) return kManagerNotOpened;
    const WideText name = toWideString(env, serviceName);
    const WideText display = toWideString(env, displayName);
    const WideText binary = toWideString(env, binaryPath);
    const WideText dependencyList = toWideString(env, dependencies);
    const WideText accountName = toWideString(env, account);
    const WideText accountPassword = toWideString(env, password);
    const WideText descriptionText = toWideString(env, description);
    const UniqueService service = openService(manager, name, SERVICE_ALL_ACCESS);
    if (!service) return lastError();

    // A list too long for the dependency buffer changes nothing: cutting it
    // short would drop dependencies without a word.
    const std::optional<std::wstring> dependencyText = dependencyMultiString(dependencyList.get());
    if (!dependencyText) return ERROR_INVALID_PARAMETER;
    if (!ChangeServiceConfigW(service.get(), static_cast<DWORD>(serviceType), static_cast<DWORD>(startType),
                              SERVICE_NO_CHANGE, binary.get(), nullptr, nullptr, dependencyText->c_str(),
                              serviceAccountName(accountName.get()), accountPassword.get(), display.get())) {
        return lastError();
    }
    if (!descriptionText.isNull()) {
        if (const ChangeServiceConfig2Fn change2 = changeServiceConfig2()) {
            std::wstring text = descriptionText.text();
            SERVICE_DESCRIPTIONW info{text.data()};
            change2(service.get(), SERVICE_CONFIG_DESCRIPTION, &info);  // the outcome does not matter
        }
    }
    return 0;
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32Services_setRestartServiceConfig0(
    JNIEnv* env, jclass, jstring serviceName, jboolean restart, jint delayMilliseconds) {
    return withService(env, serviceName, SC_MANAGER_ALL_ACCESS, SERVICE_CHANGE_CONFIG | SERVICE_START,
                       [&](SC_HANDLE service) -> jint {
                           const ChangeServiceConfig2Fn change2 = changeServiceConfig2();
                           if (change2 == nullptr) return kNoConfig2;
                           const RestartFailureActions record =
                               restartFailureActions(restart != JNI_FALSE, delayMilliseconds);
                           SC_ACTION action{static_cast<SC_ACTION_TYPE>(record.slots[0].type),
                                            record.slots[0].delayMilliseconds};
                           SERVICE_FAILURE_ACTIONSW actions{};
                           actions.dwResetPeriod = record.resetPeriod;
                           actions.cActions = record.count;
                           // Never null: a null array would keep the service's old actions.
                           actions.lpsaActions = &action;
                           return change2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions) ? 0 : lastError();
                       });
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32Services_stopService0(
    JNIEnv* env, jclass, jstring serviceName) {
    return withService(env, serviceName, SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS,
                       [](SC_HANDLE service) -> jint {
                           SERVICE_STATUS status{};
                           if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) return lastError();
                           return waitUntilStopped(service) ? 0 : kNotStopped;
                       });
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32Services_startService0(
    JNIEnv* env, jclass, jstring serviceName) {
    return withService(env, serviceName, SC_MANAGER_CONNECT, SERVICE_START, [](SC_HANDLE service) -> jint {
        return StartServiceW(service, 0, nullptr) ? 0 : lastError();
    });
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32Services_uninstallService0(
    JNIEnv* env, jclass, jstring serviceName) {
    return withService(env, serviceName, SC_MANAGER_ALL_ACCESS, DELETE,
                       [](SC_HANDLE service) -> jint { return DeleteService(service) ? 0 : lastError(); });
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32Services_queryStatus0(
    JNIEnv* env, jclass, jstring serviceName) {
    return withService(env, serviceName, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS, [](SC_HANDLE service) -> jint {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status)) return lastError();
        return -static_cast<jint>(status.dwCurrentState);
    });
}

JNIEXPORT jint JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32Services_getStartType0(
    JNIEnv* env, jclass, jstring serviceName) {
    return withService(env, serviceName, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG, [](SC_HANDLE service) -> jint {
        std::vector<BYTE> buffer;
        if (const jint error = queryConfig(service, buffer)) return error;
        return -static_cast<jint>(reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data())->dwStartType);
    });
}

JNIEXPORT jstring JNICALL Java_com_corvolane_runtime_installer_platform_win32_Win32Services_getServiceBinary0(
    JNIEnv* env, jclass, jstring serviceName) {
    // Failures come back as text too: a space and the error code.
    std::wstring result;
    const jint error = withService(env, serviceName, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG,
                                   [&](SC_HANDLE service) -> jint {
                                       std::vector<BYTE> buffer;
                                       if (const jint code = queryConfig(service, buffer)) return code;
                                       const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
                                       if (config->lpBinaryPathName != nullptr) result = config->lpBinaryPathName;
                                       return 0;
                                   });
    if (error != 0) result = L" " + std::to_wstring(error);
    return newJavaString(env, result);
}

}  // extern "C"
