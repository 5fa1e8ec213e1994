// Windows layer of the JVM start: the runtime's library, PATH and DLL
// directories, the JNI invocation interface and the calls into the Java side.
#include <windows.h>

#include <jni.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/CommandLine.h"
#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Expand.h"
#include "base/Format.h"
#include "base/Handles.h"
#include "runtime/JavaProbe.h"
#include "jvm/JavaVMLauncher.h"
#include "jvm/JavaVMLauncherCore.h"
#include "jvm/JavaSide.h"
#include "runtime/JavaVersion.h"
#include "runtime/JreSearch.h"
#include "runtime/JvmState.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "overlay/Payload.h"
#include "jvm/SingleInstance.h"
#include "jvm/Splash.h"
#include "runtime/VmOptions.h"
#include "base/WinText.h"

// Null unless a launcher flavour sets it before launchProgram runs.
NativeBinder nativeBinder = nullptr;

namespace {

using CreateJavaVmFn = jint(JNICALL*)(JavaVM** vm, void** env, void* args);
// The launcher's own export (the native platform library); the error logger is
// the launcher's logError.
using RegisterNativesFn = unsigned char (*)(JNIEnv* env, HMODULE module, void (*logError)(const wchar_t*, ...));

// Process-wide JVM state, written on the main thread. The start-up listener
// polls attachCurrentThread from its own thread while the JVM is being
// created: `created` is set only after vm, and read before it.
struct JvmRuntime {
    // Set by LoadDLL from the loaded library. createJvm returns false while it is null.
    CreateJavaVmFn createJavaVm = nullptr;
    // Set by createJvm only when creation fully succeeded, and never reset afterwards.
    JavaVM* vm = nullptr;
    // Valid only on the thread that created the JVM.
    JNIEnv* env = nullptr;
    // Set by launchProgram after vm is stored. attachCurrentThread refuses to attach until then.
    std::atomic<bool> created{false};
};

JvmRuntime jvm;

// ---- environment ----

// PATH as it stands, in UTF-16 so that restoring it loses nothing; nullopt
// when it is not set at all.
std::optional<std::wstring> currentPath() {
    // GetLastError is cleared first, so a zero return can tell an unset PATH (nullopt) from a set
    // but empty one (empty string).
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::wstring();
    }
    std::wstring value = growingCall<wchar_t>([](wchar_t* b, DWORD n) { return GetEnvironmentVariableW(L"PATH", b, n); });
    return value;
}

// Sets (or, with nullopt, removes) PATH in the process environment and in the
// C library's copy of it; false with the system error when the process
// environment refused it.
bool setPath(const std::optional<std::wstring>& value, DWORD& error) {
    error = ERROR_SUCCESS;
    // A null value deletes the variable from the process environment.
    const bool ok = SetEnvironmentVariableW(L"PATH", value ? value->c_str() : nullptr) != FALSE;
    if (!ok) error = GetLastError();
    const std::wstring assignment = L"PATH=" + value.value_or(std::wstring());
    // The C runtime keeps its own environment copy. "PATH=" with nothing after it removes the
    // variable there, and the result of this call is not checked.
    _wputenv(assignment.c_str());
    return ok;
}

void setPathLogged(const std::optional<std::wstring>& value, const wchar_t* label) {
    DWORD error = ERROR_SUCCESS;
    const std::wstring shown = value.value_or(std::wstring());
    if (setPath(value, error))
        logMessage(L"%s %s", label, shown.c_str());
    else
        logMessage(L"%s %s failed with error %d", label, shown.c_str(), static_cast<int>(error));
}

using AddDllDirectoryFn = DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR);
using RemoveDllDirectoryFn = BOOL(WINAPI*)(DLL_DIRECTORY_COOKIE);

// Registers a directory for DLL loading where the system has the call. With
// the search restricted, this (not PATH) is how the runtime's jvm.dll finds
// the libraries beside it.
DLL_DIRECTORY_COOKIE addDllDirectory(const std::string& directory) {
    // The call is looked up at run time, so systems without AddDllDirectory still start and simply
    // get a null cookie.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto add = kernel ? reinterpret_cast<AddDllDirectoryFn>(
                                  reinterpret_cast<void*>(GetProcAddress(kernel, "AddDllDirectory")))
                            : nullptr;
    if (add == nullptr) return nullptr;
    const std::wstring wide = fromFileApiText(directory);
    logMessage(L"Adding DLL directory %s", wide.c_str());
    return add(wide.c_str());
}

void removeDllDirectory(DLL_DIRECTORY_COOKIE cookie) {
    if (cookie == nullptr) return;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto remove = kernel ? reinterpret_cast<RemoveDllDirectoryFn>(
                                     reinterpret_cast<void*>(GetProcAddress(kernel, "RemoveDllDirectory")))
                               : nullptr;
    if (remove == nullptr) return;
    logMessage(L"Removing DLL directory");
    remove(cookie);
}

// ---- the JVM library ----

// Tries the JVM library subdirectories of one bin directory. A library that
// loads keeps the DLL directory and the PATH entry in force; otherwise both
// are taken back and PATH is what it was.
HMODULE loadFromDirectory(const std::string& directory) {
    // The DLL directory and PATH are set before any LoadLibraryA, so jvm.dll's neighbouring
    // libraries resolve. The bin directory is appended after the existing PATH, and an unset PATH
    // becomes ";dir".
    const DLL_DIRECTORY_COOKIE cookie = addDllDirectory(directory);
    const std::optional<std::wstring> saved = currentPath();
    setPathLogged(saved.value_or(std::wstring()) + L";" + fromFileApiText(directory), L"Setting PATH");

    HMODULE library = nullptr;
    for (const std::string& name : jvmLibrarySubdirectories(configString(ConfigId::preferredJvmDir, 200))) {
        const std::string candidate = directory + "\\" + name + "\\jvm.dll";
        // Existence is checked only for the log. The load is attempted either way, and an error is
        // logged only when the file was there.
        const bool exists = pathExists(candidate);
        logMessage(L"Trying %S (exists %d)", candidate.c_str(), exists ? 1 : 0);
        library = LoadLibraryA(candidate.c_str());
        if (library != nullptr) break;
        if (exists) logMessage(L"Failed with error code %d", static_cast<int>(GetLastError()));
    }
    if (library == nullptr) {
        removeDllDirectory(cookie);
        // Restores the saved value. When PATH was unset before, it is removed again.
        setPathLogged(saved, L"Setting PATH");
    }
    return library;
}

// A log file handed to the Java side: expanded, and unless it names a
// variable of the Java side ("$..."), made a full path against the launcher's
// long-name directory, case kept.
std::wstring javaSideLogFile(int enabledId, int fileId) {
    // A disabled log passes an empty string to main.
    if (configInt(enabledId) == 0) return {};
    std::wstring file = widenBytes(configStringCopy(fileId));
    expandVariablesW(file, false);
    // A value starting with "$" is handed over after expansion only, without being made absolute.
    if (!file.empty() && file[0] == L'$') return file;
    const std::wstring absolute = absolutePath(file, nullptr, true);
    std::wstring full = fullPathName(absolute);
    // When fullPathName gives nothing, the absolute path is used as it is.
    if (full.empty()) full = absolute;
    return collapseBackslashes(full);
}

}  // namespace

// ---- loading ----

HMODULE loadJvmDll(const std::string& javaExe) {
    logMessage(L"Trying to load JVM-DLL from %S", javaExe.c_str());
    // The executable's own bin directory is tried first. Only then is the JDK layout "..\jre\bin"
    // beside it tried.
    HMODULE library = loadFromDirectory(executableDirectory(javaExe));
    if (library == nullptr) library = loadFromDirectory(executableDirectory(jdkRuntimeExecutable(javaExe)));
    return library;
}

bool LoadDLL(bool showErrors, const char* location, bool isJavaExe) {
    logMessage(L"LoadDLL (%d, %S, %d)", showErrors ? 1 : 0, location, isJavaExe ? 1 : 0);
    std::string javaExe;
    std::string version;
    int sourceKind = kJvmSourceNone;
    std::string sourceText;
    HMODULE library = nullptr;

    // A given location is checked against the configured minimum and maximum versions before any
    // library is loaded. A search, by contrast, both chooses and loads.
    if (location != nullptr) {
        logMessage(L"Got JRE location %S (java exe: %d)", location, isJavaExe ? 1 : 0);
        const std::string minText = configStringCopy(ConfigId::minJavaVersion);
        const std::string maxText = configStringCopy(ConfigId::maxJavaVersion);
        logMessage(L"MinVersion: %S, MaxVersion: %S", minText.c_str(), maxText.c_str());
        const VersionList minimum = parseJavaVersion(minText);
        const VersionList maximum = parseJavaVersion(maxText);
        bool accepted = false;
        if (isJavaExe) {
            javaExe = location;
            accepted = checkJavaExe(javaExe, version, minimum, maximum, true, false);
        } else {
            accepted = checkJavaHome(location, javaExe, version, minimum, maximum, true);
        }
        if (!accepted) {
            logError(L"Provided JVM unusable");
            if (showErrors) showConfigMessage(ConfigId::messageNoSuitableJvm, L"64");
            return false;
        }
        sourceKind = kJvmSourceLocation;
        sourceText = location;
        library = loadJvmDll(javaExe);
    } else {
        library = searchForJvm(javaExe, version, sourceKind, sourceText);
        // The search reports failure through sourceKind. A runtime can still be found whose
        // library did not load, which leaves library null and falls through to the messages below.
        if (sourceKind == kJvmSourceNone) {
            logError(L"No JVM found");
            if (showErrors) showConfigMessage(ConfigId::messageNoSuitableJvm, L"64");
            return false;
        }
    }

    // The runtime home and version are stored even when the library or its entry point fails to
    // load.
    jvmHome = jvmHomeOfExecutable(javaExe);
    jvmVersionText = version;

    if (library == nullptr) logError(L"Could not get DLL-Handle.");
    jvm.createJavaVm = library != nullptr ? reinterpret_cast<CreateJavaVmFn>(reinterpret_cast<void*>(
                                                GetProcAddress(library, "JNI_CreateJavaVM")))
                                          : nullptr;
    if (jvm.createJavaVm == nullptr) logError(L"Could not load functions");
    // Success requires both the library and the JNI_CreateJavaVM export.
    if (jvm.createJavaVm != nullptr) {
        logMessage(L"Loading of JVM-DLL successful");
        return true;
    }
    if (showErrors) {
        for (const LoadFailureMessage& message : loadFailureMessages(sourceKind)) {
            switch (message.argument) {
            case LoadMessageArgument::Bits: showConfigMessage(message.id, L"64"); break;
            case LoadMessageArgument::SourceText: showConfigMessage(message.id, sourceText.c_str()); break;
            // Messages with no argument are given a null wide string.
            case LoadMessageArgument::None: showConfigMessage(message.id, static_cast<const wchar_t*>(nullptr)); break;
            }
        }
    }
    return false;
}

void addNativeLibraryDirectories() {
    std::string directories = configStringCopy(ConfigId::nativeLibDirs);
    logMessage(L"native lib dir is %S", directories.c_str());
    expandVariablesA(directories);
    // Each non-empty directory in the expanded list is registered as a DLL directory, and its
    // cookie is not kept. The joined absolute list then goes in front of PATH.
    const std::string joined = absolutePathList(directories, [](const std::string& part) {
        if (!part.empty()) addDllDirectory(part);
    });
    setPathLogged(nativeLibraryPath(fromFileApiText(joined), currentPath().value_or(std::wstring())),
                  L"Setting PATH (native libs)");
}

// ---- the launch ----

std::vector<std::string> launcherSystemProperties() {
    // The facts are read from the launcher globals at call time, so later changes to PATH or the
    // semaphore are not reflected.
    LauncherPropertyFacts facts;
    facts.semaphoreName = semaphoreName;
    facts.manualJre = manualJre;
    facts.installerFlavour = launcherFlavour == 'i';
    facts.moduleName = moduleFileNameA();
    facts.tempDir = launcherTempDir;
    facts.unextractedPosition = langRestart ? -1 : static_cast<int64_t>(unextractedPosition);
    facts.path = toFileApiText(currentPath().value_or(std::wstring()));
    // With a null buffer, GetEnvironmentVariableW returns 0 only when MANPATH is missing or the
    // call failed. So the code page is added only when MANPATH is unset.
    if (GetEnvironmentVariableW(L"MANPATH", nullptr, 0) == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        facts.consoleCodePage = GetConsoleOutputCP();
    return launcherProperties(facts);
}

bool createJvm(const std::vector<std::string>& launcherProperties, const ArgumentList& args) {
    // The options object stays in scope across createJavaVm, so the pointer from initArgs remains
    // backed for the whole call.
    JvmOptions options = buildJvmOptions(launcherProperties, args);
    logMessage(L"Creating JVM");
    if (jvm.createJavaVm == nullptr) return false;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    const jint result = jvm.createJavaVm(&vm, reinterpret_cast<void**>(&env), options.initArgs());
    // On any failure jvm.vm and jvm.env stay null, which later makes invokeMain and
    // attachCurrentThread return early.
    if (result != 0 || vm == nullptr || env == nullptr) return false;
    jvm.vm = vm;
    jvm.env = env;
    return true;
}

bool launchProgram(const ArgumentList& args, bool destroy) {
    logMessage(L"launching program");
    const std::vector<std::string> properties = launcherSystemProperties();
    if (!createJvm(properties, args)) {
        logError(L"could not initialize JVM");
        return false;
    }
    logMessage(L"JVM created");
    // Set only after createJvm stored vm, so a listener thread that sees created also sees vm.
    jvm.created = true;

    // The Java splash is configured only when both the splash and Java splash settings are on.
    if (configInt(ConfigId::splashScreen) != 0 && configInt(ConfigId::javaSplashScreen) != 0) configureJavaSplash(jvm.env);
    // When set, the binder replaces both the in-module natives and the external executable step.
    if (nativeBinder != nullptr) {
        nativeBinder(jvm.env);
    } else {
        registerInModuleNatives();
        setExternalExecutable();
    }
    // A failed main returns before DestroyJavaVM, so the JVM stays alive.
    if (!invokeMain(args)) {
        logError(L"could not call main");
        return false;
    }
    if (destroy) {
        logMessage(L"dest JVM");
        // DestroyJavaVM waits for the JVM's non-daemon threads to end. Threads attached through
        // attachCurrentThread are daemons and do not hold it.
        jvm.vm->DestroyJavaVM();
    }
    logMessage(L"launch done");
    return true;
}

void registerModuleNatives(JNIEnv* env, HMODULE module) {
    // When the module lacks the registerNatives export, the registrar stays empty, and
    // bindModuleNatives handles that case.
    const auto registerNatives =
        reinterpret_cast<RegisterNativesFn>(reinterpret_cast<void*>(GetProcAddress(module, "registerNatives")));
    NativeRegistrar registrar;
    if (registerNatives != nullptr)
        registrar = [registerNatives, module](JNIEnv* e) { return registerNatives(e, module, &logError) != 0; };
    bindModuleNatives(env, registrar);
}

void registerInModuleNatives() {
    if (launcherFlavour != 'i' || jvm.env == nullptr) return;
    logMessage(L"load helper dll");
    // A null module name gives the handle of the launcher executable itself.
    HMODULE self = GetModuleHandleW(nullptr);
    logMessage(L"helper dll (in-module) %p", static_cast<void*>(self));
    registerModuleNatives(jvm.env, self);
}

void setExternalExecutable() {
    if (jvm.env == nullptr) return;
    storeExternalExecutable(jvm.env, systemModuleFileNameW());
}

bool checkFirstRun() {
    if (launcherFlavour != 'i') return true;
    // The marker file is appDir's full path followed by "\.corvolane\firstrun". Without that file
    // the Java side is not asked.
    const std::string marker = fullPath(configStringCopy(ConfigId::appDir), true) + "\\.corvolane\\firstrun";
    if (!pathExists(marker)) return true;
    switch (callFirstRun(jvm.env)) {
    case FirstRunGate::GoOn: return true;
    case FirstRunGate::Stop: return false;
    // Both missing cases end the launcher with an internal error, the class case with "14" and the
    // method case with "15".
    case FirstRunGate::ClassMissing: fatalMessage(ConfigId::messageInternalError, "14");
    case FirstRunGate::MethodMissing: fatalMessage(ConfigId::messageInternalError, "15");
    }
    return false;
}

bool checkJavaException(bool describe) { return reportJavaException(jvm.env, describe); }

bool invokeMain(const ArgumentList& args) {
    JNIEnv* env = jvm.env;
    if (env == nullptr) return false;
    // A stop from the first-run gate returns true, so launchProgram still treats the launch as
    // done and may destroy the JVM.
    if (launcherFlavour == 'i' && !checkFirstRun()) {
        logMessage(L"checkFirstRun stopped further execution");
        return true;
    }
    MainArgumentFacts facts;
    facts.launcherKindOne = configInt(ConfigId::launcherKind) == 1;
    facts.mainClass = widenBytes(configStringCopy(ConfigId::mainClass));
    facts.errorLog = javaSideLogFile(ConfigId::errorLogEnabled, ConfigId::errorLogFile);
    facts.outputLog = javaSideLogFile(ConfigId::outputLogEnabled, ConfigId::outputLogFile);
    facts.argument5 = configInt(ConfigId::launcherArgument5) != 0;
    // The application arguments are read with a capacity of 2000 and expanded before mainArguments
    // splits them.
    facts.applicationArguments = configWideFromNarrow(ConfigId::appArguments, 2000);
    expandVariablesW(facts.applicationArguments, false, kExpandCapacityArguments);
    facts.jArgumentsToVm = configInt(ConfigId::jArgumentsToVm) != 0;
    const std::vector<std::wstring> arguments = mainArguments(facts, args);

    switch (callMain(env, launcherClassName(launcherFlavour == 'i'), arguments)) {
    case MainOutcome::Returned: return true;
    case MainOutcome::Threw:
    // A thrown exception and an empty argument array are both reported to launchProgram as
    // failure.
    case MainOutcome::NoArguments: return false;
    // A missing class or main method ends the launcher with its own configured message.
    case MainOutcome::ClassMissing: fatalMessage(ConfigId::messageMainClassNotFound, static_cast<const wchar_t*>(nullptr));
    case MainOutcome::MethodMissing: fatalMessage(ConfigId::messageMainMethodNotFound, static_cast<const wchar_t*>(nullptr));
    }
    return false;
}

JNIEnv* attachCurrentThread() {
    // Before created is set, null is returned even if vm is already stored, so no thread attaches
    // during creation.
    if (!jvm.created || jvm.vm == nullptr) return nullptr;
    JNIEnv* env = nullptr;
    // The thread is attached as a daemon so that DestroyJavaVM does not wait for it.
    if (jvm.vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
    return env;
}

void detachCurrentThread() {
    if (jvm.created && jvm.vm != nullptr) jvm.vm->DetachCurrentThread();
}

// The value is a JNI environment, which is valid only on the thread that created the JVM.
JNIEnv* mainThreadEnv() { return jvm.env; }
