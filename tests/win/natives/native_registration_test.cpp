// Registration of the natives through the stand-in JVM of the test kit. A
// process creates one JVM only, so each case runs this executable again as a
// child ("--child SCRIPT MODULE REPORT"): the child loads the kit's jvm.dll,
// creates the JVM with the script on its class path, calls registerNatives with
// the module, lets the script's main call natives through the registered
// pointers, and writes what it saw to REPORT. The case reads the report and the
// kit's trace.
#include <gtest/gtest.h>
#include <windows.h>

#include <jni.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "JreKit.h"
#include "KitChild.h"
#include "RegisterNatives.h"

namespace {

const std::string kPackage = "com/corvolane/runtime/installer/platform/win32/";

using kitchild::ownDirectory;

// ---- the child side ----------------------------------------------------------------

std::string report;

// The error logger handed to registerNatives, with the launcher's format conventions.
void childLogError(const wchar_t* format, ...) {
    wchar_t line[1024];
    va_list args;
    va_start(args, format);
    _vsnwprintf(line, 1023, format, args);
    va_end(args);
    line[1023] = L'\0';
    report += "log " + kitchild::utf8(line) + "\n";
}

int runChild(const std::wstring& script, const std::wstring& modulePath, const std::wstring& reportFile) {
    JavaVM* vm = nullptr;
    JNIEnv* env = kitchild::createJvm(vm, {"-Djava.class.path=" + kitchild::utf8(script)});
    if (env == nullptr) return 3;

    // An executable is only looked into, never started.
    const bool executable = modulePath.size() > 4 && _wcsicmp(modulePath.c_str() + modulePath.size() - 4, L".exe") == 0;
    HMODULE module = executable ? LoadLibraryExW(modulePath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)
                                : LoadLibraryW(modulePath.c_str());
    if (module == nullptr) return 4;

    const jboolean result = registerNatives(env, module, childLogError);
    report += "result " + std::to_string(result) + "\n";
    report += std::string("pending ") + (env->ExceptionCheck() ? "yes" : "no") + "\n";

    // The script's main calls natives through the pointers the JVM now holds.
    if (const jclass launcher = env->FindClass("com/corvolane/runtime/launcher/WinLauncher")) {
        const jmethodID main = env->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V");
        const jclass stringClass = env->FindClass("java/lang/String");
        if (main != nullptr && stringClass != nullptr)
            env->CallStaticVoidMethod(launcher, main, env->NewObjectArray(0, stringClass, nullptr));
    }
    env->ExceptionClear();
    using RecordedFn = const char* (*)();
    if (const auto recorded = reinterpret_cast<RecordedFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "recordedNativeCalls")))) {
        const std::string calls = recorded();
        size_t pos = 0;
        while (pos < calls.size()) {
            const size_t end = calls.find('\n', pos);
            report += "call " + calls.substr(pos, end - pos) + "\n";
            pos = end + 1;
        }
    }
    vm->DestroyJavaVM();
    return jrekit::writeText(reportFile, report) ? 0 : 5;
}

// ---- the cases ---------------------------------------------------------------------

// main calls five natives of different classes and shapes through the registered pointers.
const char* const kMainCallingNatives =
    "on main\n"
    "native FolderInfo.getWindowsDirectory0 []\n"
    "native Registry.getValue0 [1, null, null, 0]\n"
    "native Win32CommunicationBackend.getCurrentProcessId0 []\n"
    "native WinGuiHelper.getHwnd0 [null, null]\n"
    "native ShellLink.uninitialize []\n"
    "end\n";

const std::vector<std::string> kCallsOfMain = {
    "FolderInfo.getWindowsDirectory0", "Registry.getValue0", "Win32CommunicationBackend.getCurrentProcessId0",
    "WinGuiHelper.getHwnd0", "ShellLink.uninitialize"};

const std::vector<std::string> kClassOrder = {
    "ACLHandling",   "FileVersion",   "FolderInfo",       "Misc",           "ObjectPicker",
    "Registry",      "ShellLink",     "VistaFileChooser", "VistaTaskDialog", "Win32CommunicationBackend",
    "Win32Services", "Win32UserInfo", "WinGuiHelper"};

struct Child {
    DWORD code = 0;
    std::vector<std::string> logs;   // registerNatives's error lines
    std::vector<std::string> calls;  // natives the module recorded
    std::string result;
    std::string pending;
};

struct Registered {
    std::string className;  // below the package
    int count;
    int result;
};

class NativeRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::wstring base = kitchild::tempDirectory() + L"cvl-registration-" + std::wstring(name.begin(), name.end());
        trace = base + L".trace";
        script = base + L".jar";
        reportFile = base + L".report";
        DeleteFileW(trace.c_str());
        DeleteFileW(reportFile.c_str());
        jrekit::setTraceFile(trace);
    }

    Child run(const std::string& scriptBody, const std::wstring& module) {
        Child child;
        if (!jrekit::writeScript(script, scriptBody)) {
            ADD_FAILURE() << "script not written";
            return child;
        }
        child.code = kitchild::runChild({script, module, reportFile});
        const std::string text = jrekit::readText(reportFile);
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t end = text.find('\n', pos);
            const std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            const std::string key = line.substr(0, line.find(' '));
            const std::string value = line.substr(key.size() + 1);
            if (key == "log") child.logs.push_back(value);
            else if (key == "call") child.calls.push_back(value);
            else if (key == "result") child.result = value;
            else if (key == "pending") child.pending = value;
        }
        return child;
    }

    // The RegisterNatives calls the JVM saw, in order.
    std::vector<Registered> registrations() {
        std::vector<Registered> out;
        for (const std::string& line : jrekit::traceLines(trace, "registerNatives")) {
            const std::string classKey = "\"class\":\"" + kPackage;
            const size_t c = line.find(classKey);
            const size_t n = line.find("\"count\":");
            const size_t r = line.find("\"result\":");
            if (c == std::string::npos || n == std::string::npos || r == std::string::npos) {
                ADD_FAILURE() << "unexpected trace line " << line;
                continue;
            }
            const size_t start = c + classKey.size();
            out.push_back({line.substr(start, line.find('"', start) - start), std::stoi(line.substr(n + 8)),
                           std::stoi(line.substr(r + 9))});
        }
        return out;
    }

    std::vector<std::string> registeredClasses() {
        std::vector<std::string> names;
        for (const Registered& r : registrations()) names.push_back(r.className);
        return names;
    }

    std::wstring trace, script, reportFile;
};

TEST_F(NativeRegistration, ACompleteModuleRegistersEveryClassAndEachPointerIsItsExport) {
    const Child child = run(kMainCallingNatives, ownDirectory() + L"nativemodule.dll");
    ASSERT_EQ(child.code, 0u);
    EXPECT_EQ(child.result, "1");
    EXPECT_TRUE(child.logs.empty()) << child.logs.front();
    EXPECT_EQ(child.pending, "no");

    const std::vector<Registered> registered = registrations();
    ASSERT_EQ(registeredClasses(), kClassOrder);
    int records = 0;
    for (const Registered& r : registered) {
        EXPECT_EQ(r.result, 0) << r.className;
        records += r.count;
    }
    EXPECT_EQ(records, 69);
    EXPECT_EQ(registered[3].count, 11);  // Misc
    EXPECT_EQ(registered[6].count, 4);   // ShellLink, without create0
    EXPECT_EQ(child.calls, kCallsOfMain);
}

TEST_F(NativeRegistration, AModuleWithoutShellLinkCreate0StillRegistersCompletely) {
    const Child child = run(kMainCallingNatives, ownDirectory() + L"nativemodule_nocreate0.dll");
    ASSERT_EQ(child.code, 0u);
    EXPECT_EQ(child.result, "1");
    EXPECT_TRUE(child.logs.empty()) << child.logs.front();
    EXPECT_EQ(registeredClasses(), kClassOrder);
    EXPECT_EQ(child.calls, kCallsOfMain);
}

TEST_F(NativeRegistration, AMissingExportLeavesItsClassAndTheLaterOnesUnregistered) {
    const Child child = run(kMainCallingNatives, ownDirectory() + L"nativemodule_nogetvalue.dll");
    ASSERT_EQ(child.code, 0u);
    EXPECT_EQ(child.result, "0");
    EXPECT_EQ(child.logs,
              std::vector<std::string>{"did not find Java_com_corvolane_runtime_installer_platform_win32_Registry_getValue0"});
    EXPECT_EQ(registeredClasses(), std::vector<std::string>(kClassOrder.begin(), kClassOrder.begin() + 5));
    // main's first native belongs to a class registered before the failure;
    // Registry.getValue0 then fails with UnsatisfiedLinkError and ends main.
    EXPECT_EQ(child.calls, std::vector<std::string>{"FolderInfo.getWindowsDirectory0"});
}

TEST_F(NativeRegistration, AClassTheJvmLacksEndsTheRegistrationThere) {
    const Child child = run(std::string("drop class Registry\n"), ownDirectory() + L"nativemodule.dll");
    ASSERT_EQ(child.code, 0u);
    EXPECT_EQ(child.result, "0");
    EXPECT_EQ(child.logs,
              std::vector<std::string>{"could not load class com/corvolane/runtime/installer/platform/win32/Registry"});
    EXPECT_EQ(registeredClasses(), std::vector<std::string>(kClassOrder.begin(), kClassOrder.begin() + 5));
    // The JVM's NoClassDefFoundError has been reported and does not linger.
    EXPECT_EQ(child.pending, "no");
}

TEST_F(NativeRegistration, ASignatureTheJvmRejectsIsLoggedWithItsCode) {
    // The Java side declares getPhysicalMemory0 with another signature than the table's "()J".
    const Child child = run("native Misc getPhysicalMemory0 ()I\n", ownDirectory() + L"nativemodule.dll");
    ASSERT_EQ(child.code, 0u);
    EXPECT_EQ(child.result, "0");
    EXPECT_EQ(child.logs, std::vector<std::string>{"register com/corvolane/runtime/installer/platform/win32/Misc failed -1"});
    const std::vector<Registered> registered = registrations();
    ASSERT_EQ(registered.size(), 4u);
    EXPECT_EQ(registered[3].className, "Misc");
    EXPECT_EQ(registered[3].result, -1);
    EXPECT_EQ(child.pending, "no");
}

// setup.exe carries all seventy natives: it registers every class from its
// own exports, each with all its records.
TEST_F(NativeRegistration, SetupExeRegistersEveryClass) {
    const Child child = run("", ownDirectory() + L"..\\..\\installer\\setup.exe");
    ASSERT_EQ(child.code, 0u);
    EXPECT_EQ(child.result, "1");
    EXPECT_TRUE(child.logs.empty()) << child.logs.front();
    EXPECT_EQ(registeredClasses(), kClassOrder);
    int records = 0;
    for (const Registered& r : registrations()) {
        EXPECT_EQ(r.result, 0) << r.className;
        records += r.count;
    }
    EXPECT_EQ(records, 69);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr && count == 5 && std::wstring(wide[1]) == L"--child") return runChild(wide[2], wide[3], wide[4]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
