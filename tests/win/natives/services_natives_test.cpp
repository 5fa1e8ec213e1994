// The service natives against the prefix's real service control manager: the
// test service (testservice.exe beside this test) is installed, configured,
// started, queried, stopped and removed through the natives, called by a
// script's main through their registered pointers. What the natives stored is
// read back here with the service control manager's own functions.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KitChild.h"
#include "NativesHarness.h"

namespace {

using natives_harness::jsonString;
using ScriptRun = natives_harness::Run;

std::string json(const std::wstring& text) { return jsonString(text); }

std::wstring testServiceCommand(const std::wstring& arguments) {
    return L"\"" + kitchild::ownDirectory() + L"testservice.exe\"" + arguments;
}

struct ServiceHandle {
    SC_HANDLE handle = nullptr;
    explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    ~ServiceHandle() {
        if (handle != nullptr) CloseServiceHandle(handle);
    }
};

// The results of the script's native calls, in order.
std::vector<std::string> results(const ScriptRun& run) {
    std::vector<std::string> out;
    for (const natives_harness::Call& call : run.calls) out.push_back(call.result());
    return out;
}

ScriptRun runServiceScript(const std::string& steps) { return natives_harness::runScript(steps, {"Win32Services"}); }

class Win32Services : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        name = L"cvltest-" + std::wstring(test.begin(), test.end());
        removeLeftover();
    }
    void TearDown() override { removeLeftover(); }

    // A service a failed earlier run left behind: stopped and deleted.
    void removeLeftover() {
        const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        ASSERT_NE(manager.handle, nullptr);
        const ServiceHandle service(OpenServiceW(manager.handle, name.c_str(), SERVICE_ALL_ACCESS));
        if (service.handle == nullptr) return;
        SERVICE_STATUS status{};
        ControlService(service.handle, SERVICE_CONTROL_STOP, &status);
        settle(service.handle);
        DeleteService(service.handle);
    }

    // Waits while the service is in a pending state and returns the state it
    // reaches (no time limit of its own: the test's time-out ends a hang).
    static DWORD settle(SC_HANDLE service) {
        SERVICE_STATUS status{};
        for (;;) {
            if (!QueryServiceStatus(service, &status)) return 0;
            if (status.dwCurrentState != SERVICE_START_PENDING && status.dwCurrentState != SERVICE_STOP_PENDING)
                return status.dwCurrentState;
            Sleep(50);
        }
    }

    DWORD settledState() {
        const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        const ServiceHandle service(OpenServiceW(manager.handle, name.c_str(), SERVICE_QUERY_STATUS));
        return service.handle != nullptr ? settle(service.handle) : 0;
    }

    struct Config {
        bool read = false;
        DWORD type = 0, start = 0;
        std::wstring binary, account, display, description;
    };

    Config config() {
        Config out;
        const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        const ServiceHandle service(OpenServiceW(manager.handle, name.c_str(), SERVICE_QUERY_CONFIG));
        if (service.handle == nullptr) return out;
        std::vector<BYTE> buffer(8192);
        DWORD needed = 0;
        if (!QueryServiceConfigW(service.handle, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                 static_cast<DWORD>(buffer.size()), &needed))
            return out;
        const auto* c = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
        out.read = true;
        out.type = c->dwServiceType;
        out.start = c->dwStartType;
        out.binary = c->lpBinaryPathName ? c->lpBinaryPathName : L"";
        out.account = c->lpServiceStartName ? c->lpServiceStartName : L"";
        out.display = c->lpDisplayName ? c->lpDisplayName : L"";

        std::vector<BYTE> extra(8192);
        if (QueryServiceConfig2W(service.handle, SERVICE_CONFIG_DESCRIPTION, extra.data(),
                                 static_cast<DWORD>(extra.size()), &needed)) {
            const auto* d = reinterpret_cast<const SERVICE_DESCRIPTIONW*>(extra.data());
            out.description = d->lpDescription ? d->lpDescription : L"";
        }
        return out;
    }

    std::string install(const std::wstring& arguments) {
        return "native Win32Services.installService0 [" + json(name) + ", \"CVL test service\", " +
               json(testServiceCommand(arguments)) + "]\n";
    }
    std::string call(const char* method, const std::string& more = {}) {
        return std::string("native Win32Services.") + method + " [" + json(name) + more + "]\n";
    }
    std::string changeConfig(const std::string& display, const std::string& dependencies, const std::string& account,
                             int startType = 3, const std::string& description = "null", int serviceType = 16) {
        return "native Win32Services.changeServiceConfig0 [" + json(name) + ", " + display + ", null, " +
               std::to_string(serviceType) + ", " + std::to_string(startType) + ", " + dependencies + ", " + account +
               ", null, " + description + "]\n";
    }

    std::wstring name;
};

TEST_F(Win32Services, InstalledServiceIsConfiguredStartedStoppedSlowlyAndRemoved) {
    // The stop takes 20 steps of 200 ms with a wait hint of 2000 ms: only a
    // wait that starts its time limit again at each raised check point sees
    // the service stopped.
    const std::wstring command = testServiceCommand(L" slowstop 20 200 2000");
    ScriptRun run = runServiceScript(install(L" slowstop 20 200 2000") + call("queryStatus0") + call("getStartType0") +
                               call("getServiceBinary0") +
                               changeConfig("\"CVL test service renamed\"", "\"Tcpip,,RpcSs,\"",
                                            "\"NT AUTHORITY\\\\LocalSystem\"", 2, "\"Installed by the tests\"") +
                               call("getStartType0") + call("setRestartServiceConfig0", ", true, 60000"));
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run),
              (std::vector<std::string>{"0", "-1", "-3", json(command), "0", "-2", "0"}));

    const Config stored = config();
    ASSERT_TRUE(stored.read);
    EXPECT_EQ(stored.type, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(stored.start, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(stored.binary, command) << "a null binary path leaves it unchanged";
    EXPECT_EQ(stored.display, L"CVL test service renamed");
    EXPECT_EQ(stored.account, L"LocalSystem");
    EXPECT_EQ(stored.description, L"Installed by the tests");
    // Wine accepts dependencies and failure actions but keeps neither: the
    // calls show what Windows would store (empty list items are dropped; one
    // restart action after the delay, the failure count never reset).
    EXPECT_EQ(run.hookedCalls("ChangeServiceConfigW"),
              std::vector<std::string>{"{\"fn\":\"ChangeServiceConfigW\",\"dependencies\":[\"Tcpip\",\"RpcSs\"],"
                                       "\"account\":\"LocalSystem\"}"});
    EXPECT_EQ(run.hookedCalls("ChangeServiceConfig2W"),
              (std::vector<std::string>{"{\"fn\":\"ChangeServiceConfig2W\",\"level\":1}",
                                        "{\"fn\":\"ChangeServiceConfig2W\",\"level\":2,\"resetPeriod\":0,\"count\":1,"
                                        "\"actions\":[[1,60000]]}"}));

    run = runServiceScript(call("startService0"));
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), std::vector<std::string>{"0"});
    ASSERT_EQ(settledState(), static_cast<DWORD>(SERVICE_RUNNING));

    run = runServiceScript(call("queryStatus0") + call("startService0") + call("stopService0") + call("queryStatus0") +
                           call("stopService0") + call("uninstallService0") + call("queryStatus0") +
                           call("getServiceBinary0"));
    ASSERT_TRUE(run.ok()) << run.failure;
    // Running; already running (1056); stopped after the slow stop; not
    // active (1062); removed; no such service (1060).
    EXPECT_EQ(results(run), (std::vector<std::string>{"-4", "1056", "0", "-1", "1062", "0", "1060", "\" 1060\""}));
}

TEST_F(Win32Services, StopOfAServiceThatMakesNoProgressEndsAfterItsWaitHint) {
    // One stop-pending report with a wait hint of 500 ms, then nothing until
    // the test sets the release event (at most 60 s).
    const std::wstring releaseName = L"Global\\" + name + L"-release";
    struct Event {
        HANDLE handle;
        ~Event() {
            if (handle != nullptr) {
                SetEvent(handle);  // lets a service a failed check left stuck stop
                CloseHandle(handle);
            }
        }
    } release{CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str())};
    ASSERT_NE(release.handle, nullptr);
    ScriptRun run = runServiceScript(install(L" stuckstop 500 60000 " + releaseName) + call("startService0"));
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{"0", "0"}));
    ASSERT_EQ(settledState(), static_cast<DWORD>(SERVICE_RUNNING));

    run = runServiceScript(call("stopService0") + call("queryStatus0"));
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{"5001", "-3"}));
    SetEvent(release.handle);
    EXPECT_EQ(settledState(), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(Win32Services, AccountMappingIsCaseSensitive) {
    ScriptRun run = runServiceScript(install(L"") +
                               changeConfig("null", "\"RpcSs\"", "\"NT AUTHORITY\\\\System\"") +
                               call("setRestartServiceConfig0", ", true, 5000"));
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_EQ(run.hookedCalls("ChangeServiceConfigW"),
              std::vector<std::string>{"{\"fn\":\"ChangeServiceConfigW\",\"dependencies\":[\"RpcSs\"],"
                                       "\"account\":\"LocalSystem\"}"});
    EXPECT_EQ(run.hookedCalls("ChangeServiceConfig2W"),
              std::vector<std::string>{"{\"fn\":\"ChangeServiceConfig2W\",\"level\":2,\"resetPeriod\":0,\"count\":1,"
                                       "\"actions\":[[1,5000]]}"});
    const Config stored = config();
    EXPECT_EQ(stored.account, L"LocalSystem");
    EXPECT_EQ(stored.display, L"CVL test service") << "a null display name leaves it unchanged";

    // The lower-case name is not the local system's: it goes to the manager as given.
    run = runServiceScript(changeConfig("null", "null", "\"nt authority\\\\localsystem\"") +
                           call("setRestartServiceConfig0", ", false, 5000"));
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 2u);
    EXPECT_EQ(run.calls[1].result(), "0");
    // A null list removes every dependency (an empty multi-string); without
    // restart no action is left.
    EXPECT_EQ(run.hookedCalls("ChangeServiceConfigW"),
              std::vector<std::string>{"{\"fn\":\"ChangeServiceConfigW\",\"dependencies\":[],"
                                       "\"account\":\"nt authority\\\\localsystem\"}"});
    const std::vector<std::string> cleared = run.hookedCalls("ChangeServiceConfig2W");
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_NE(cleared[0].find("\"level\":2,\"resetPeriod\":0,\"count\":0"), std::string::npos) << cleared[0];
    // Windows refuses an unknown account (1057); Wine stores the text.
    EXPECT_EQ(run.calls[0].result(), "0");
    EXPECT_EQ(config().account, L"nt authority\\localsystem");
}

TEST_F(Win32Services, ADependencyListLongerThanItsBufferChangesNothing) {
    // 4096 one-letter names need 8193 units with their terminators; 4095 fit.
    std::string tooLong;
    for (int i = 0; i < 4096; ++i) tooLong += "x,";
    const std::string fitting = tooLong.substr(0, tooLong.size() - 2);
    const ScriptRun run = runServiceScript(install(L"") +
                                     changeConfig("\"Renamed with too many dependencies\"", "\"" + tooLong + "\"", "null") +
                                     changeConfig("\"Renamed with many dependencies\"", "\"" + fitting + "\"", "null"));
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 3u);
    EXPECT_EQ(run.calls[0].result(), "0");
    EXPECT_EQ(run.calls[1].result(), std::to_string(ERROR_INVALID_PARAMETER));
    // The list that fits reaches the manager with the rest of the change.
    EXPECT_EQ(run.calls[2].result(), "0");
    EXPECT_EQ(config().display, L"Renamed with many dependencies");
    // Only the list that fits reaches the manager, whole.
    const std::vector<std::string> changes = run.hookedCalls("ChangeServiceConfigW");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(std::count(changes[0].begin(), changes[0].end(), 'x'), 4095);
}

TEST_F(Win32Services, ARefusedChangeSetsNoDescription) {
    // A start type the manager does not know: its error comes back, and the
    // description that came with the change is not written.
    const ScriptRun run = runServiceScript(install(L"") +
                                           changeConfig("null", "null", "null", 77, "\"Must not be stored\"") +
                                           changeConfig("null", "null", "null", 3, "\"Stored\"", 0x7777));
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{"0", std::to_string(ERROR_INVALID_PARAMETER),
                                                      std::to_string(ERROR_INVALID_PARAMETER)}));
    const Config stored = config();
    EXPECT_EQ(stored.description, L"");
    EXPECT_EQ(stored.start, static_cast<DWORD>(SERVICE_DEMAND_START));
}

TEST_F(Win32Services, StartTypesComeBackNegatedAndBootStartIsZero) {
    // Automatic, on demand and disabled through the native; the boot and
    // system start types belong to drivers, made here directly.
    ScriptRun run = runServiceScript(install(L"") + changeConfig("null", "null", "null", 2) + call("getStartType0") +
                                     changeConfig("null", "null", "null", 3) + call("getStartType0") +
                                     changeConfig("null", "null", "null", 4) + call("getStartType0") +
                                     call("uninstallService0"));
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{"0", "0", "-2", "0", "-3", "0", "-4", "0"}));

    for (const DWORD startType : {SERVICE_BOOT_START, SERVICE_SYSTEM_START}) {
        SCOPED_TRACE(startType);
        removeLeftover();
        {
            const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
            const ServiceHandle driver(CreateServiceW(manager.handle, name.c_str(), L"CVL test driver", SERVICE_ALL_ACCESS,
                                                      SERVICE_KERNEL_DRIVER, startType, SERVICE_ERROR_IGNORE,
                                                      L"System32\\drivers\\cvltest.sys", nullptr, nullptr, nullptr,
                                                      nullptr, nullptr));
            ASSERT_NE(driver.handle, nullptr) << GetLastError();
        }
        run = runServiceScript(call("getStartType0") + call("queryStatus0"));
        ASSERT_TRUE(run.ok()) << run.failure;
        EXPECT_EQ(results(run), (std::vector<std::string>{startType == SERVICE_BOOT_START ? "0" : "-1", "-1"}));
    }
}

TEST_F(Win32Services, EveryNativeReportsAServiceThatDoesNotExist) {
    const ScriptRun run = runServiceScript(call("queryStatus0") + call("getStartType0") + call("getServiceBinary0") +
                                     call("startService0") + call("stopService0") + call("uninstallService0") +
                                     changeConfig("null", "null", "null") +
                                     call("setRestartServiceConfig0", ", true, 1000"));
    ASSERT_TRUE(run.ok()) << run.failure;
    EXPECT_EQ(results(run), (std::vector<std::string>{"1060", "1060", "\" 1060\"", "1060", "1060", "1060", "1060", "1060"}));
}

}  // namespace
