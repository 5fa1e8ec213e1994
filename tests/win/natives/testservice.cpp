// A small service of the tests. It runs until asked to stop; how it stops is
// given on its command line (the service's binary path):
//   testservice.exe                          stops at once
//   testservice.exe slowstop STEPS STEP HINT  reports stop-pending, then raises
//                                             its check point STEPS times, every
//                                             STEP ms, with a wait hint of HINT ms
//   testservice.exe stuckstop HINT HOLD [EVENT]
//                                             reports stop-pending once with a
//                                             wait hint of HINT ms and no further
//                                             progress, and stops after HOLD ms or
//                                             as soon as the named event EVENT
//                                             is set, whichever comes first
#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopRequested = nullptr;

struct StopPlan {
    enum class Kind { AtOnce, Slow, Stuck } kind = Kind::AtOnce;
    DWORD steps = 0, step = 0, hint = 0, hold = 0;
    const wchar_t* release = nullptr;  // the stuck stop ends early when this event is set
} plan;

void report(DWORD state, DWORD checkPoint, DWORD waitHint) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwCheckPoint = checkPoint;
    status.dwWaitHint = waitHint;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
    if (code == SERVICE_CONTROL_STOP) {
        // Stop-pending before the stop request returns, as a service should,
        // so that whoever sent it sees the stop under way.
        if (plan.kind != StopPlan::Kind::AtOnce) report(SERVICE_STOP_PENDING, 1, plan.hint);
        SetEvent(stopRequested);
        return NO_ERROR;
    }
    return code == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI serviceMain(DWORD, wchar_t**) {
    statusHandle = RegisterServiceCtrlHandlerExW(L"", control, nullptr);
    if (statusHandle == nullptr) return;
    report(SERVICE_RUNNING, 0, 0);
    WaitForSingleObject(stopRequested, INFINITE);
    switch (plan.kind) {
    case StopPlan::Kind::Slow:
        for (DWORD i = 2; i <= plan.steps + 1; ++i) {
            Sleep(plan.step);
            report(SERVICE_STOP_PENDING, i, plan.hint);
        }
        break;
    case StopPlan::Kind::Stuck: {
        HANDLE release = plan.release != nullptr ? OpenEventW(SYNCHRONIZE, FALSE, plan.release) : nullptr;
        if (release != nullptr) {
            WaitForSingleObject(release, plan.hold);
            CloseHandle(release);
        } else {
            Sleep(plan.hold);
        }
        break;
    }
    case StopPlan::Kind::AtOnce:
        break;
    }
    report(SERVICE_STOPPED, 0, 0);
}

DWORD number(const wchar_t* text) { return static_cast<DWORD>(std::wcstoul(text, nullptr, 10)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 5 && std::wcscmp(argv[1], L"slowstop") == 0) {
        plan = {StopPlan::Kind::Slow, number(argv[2]), number(argv[3]), number(argv[4]), 0};
    } else if ((argc == 4 || argc == 5) && std::wcscmp(argv[1], L"stuckstop") == 0) {
        plan = {StopPlan::Kind::Stuck, 0, 0, number(argv[2]), number(argv[3]), argc == 5 ? argv[4] : nullptr};
    }
    stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wchar_t name[] = L"";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
