// The rules of the JVM start that need no Windows: the launcher's system
// properties, the argument array of main, where a runtime's JVM library is
// looked for, and which messages a JVM library that does not load produces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/CommandLine.h"

// ---- launcher system properties ----

struct LauncherPropertyFacts {
    std::string semaphoreName;               // empty: no single-instance semaphore
    bool manualJre = false;
    bool installerFlavour = false;           // launcherFlavour 'i'
    std::string moduleName;                  // 8-bit module file name
    std::string tempDir;                     // launcherTempDir
    int64_t unextractedPosition = 0;         // -1 after a language restart
    std::string path;                        // PATH as it stands, 8-bit
    std::optional<unsigned> consoleCodePage; // absent while MANPATH is set
};

// The "-D" options the launcher puts first on the option list, in their order.
std::vector<std::string> launcherProperties(const LauncherPropertyFacts& facts);

// ---- the argument array of main ----

struct MainArgumentFacts {
    bool launcherKindOne = false;      // launcherKind (107) equals 1
    std::wstring mainClass;            // mainClass (122) as configured
    std::wstring errorLog;             // resolved, or empty
    std::wstring outputLog;            // resolved, or empty
    bool argument5 = false;            // launcherArgument5 (106) nonzero
    std::wstring applicationArguments; // appArguments (124), expanded, not yet split
    bool jArgumentsToVm = false;       // jArgumentsToVm (125) nonzero
};

// The five launcher arguments, the program as named on the command line, the
// application arguments and the rest of the command line. "-J..." arguments
// stay out when they went to the JVM; "-Dsun.locale.formatasdefault=..."
// arguments always stay out (they are JVM options only).
std::vector<std::wstring> mainArguments(const MainArgumentFacts& facts, const ArgumentList& commandLine);

// The launcher class of a flavour, in slash form.
std::string launcherClassName(bool installerFlavour);

// ---- where the JVM library lies ----

// Subdirectories of a runtime's bin directory that may hold jvm.dll, in the
// order they are tried: the configured one (at most 199 bytes; skipped when
// empty), then hotspot, client, server, classic, jrockit.
std::vector<std::string> jvmLibrarySubdirectories(const std::string& preferred);

// The directory of an executable path, without its trailing separator.
std::string executableDirectory(const std::string& executable);

// A JDK keeps its runtime in "jre": the file name of the executable ("javaw.exe",
// else the last eight characters) replaced by "..\jre\bin\java.exe".
std::string jdkRuntimeExecutable(const std::string& executable);

// The runtime home of an executable: its directory followed by "\..".
std::string jvmHomeOfExecutable(const std::string& executable);

// PATH with the configured native library directories in front: the joined
// directories, ";" unless they are empty or already end with one, the old PATH.
std::wstring nativeLibraryPath(const std::wstring& directories, const std::wstring& path);

// ---- messages when a chosen runtime's library does not load ----

enum class LoadMessageArgument { Bits, SourceText, None };

struct LoadFailureMessage {
    int id;
    LoadMessageArgument argument;
};

// What the user is shown, in order, for a runtime of the given source kind
// whose JVM library or entry point did not load: the message of the source
// kind alone, then message 1005.
std::vector<LoadFailureMessage> loadFailureMessages(int sourceKind);
