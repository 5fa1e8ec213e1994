// Finding a Java runtime when none was handed over: location files, the
// configured search sequence, previous installations, environment variables.
#pragma once

#include <windows.h>

#include <string>

#include "runtime/JavaVersion.h"

// Where an accepted runtime came from (reported to the JVM loader with a text).
enum JvmSourceKind : int {
    kJvmSourceNone = 0,
    kJvmSourceSearchPath = 1,
    kJvmSourceLocation = 2,
    kJvmSourceEnvironment = 3,
    kJvmSourceRegistry = 4,
};

// Runs the search; returns the loaded JVM library or null. javaExe and version
// are those of the last candidate examined; sourceKind and sourceText those of
// the last candidate that passed its check.
HMODULE searchForJvm(std::string& javaExe, std::string& version, int& sourceKind, std::string& sourceText);
// The same search with another way of loading a candidate's JVM library than
// loadJvmDll (tests count and steer the loads).
using JvmLibraryLoader = HMODULE (*)(const std::string& javaExe);
HMODULE searchForJvmWith(JvmLibraryLoader load, std::string& javaExe, std::string& version, int& sourceKind,
                         std::string& sourceText);
// Judges a Java home: its executable path and version come out; with
// skipVersionCheck the bounds are not applied.
bool checkJavaHome(const std::string& home, std::string& javaExe, std::string& version, const VersionList& minimum,
                   const VersionList& maximum, bool skipVersionCheck);
// The application directory: appDir (10003) made a full path against
// the long-name launcher directory, case kept, without a trailing backslash
// (unless it is a drive's root). Its ".corvolane" holds the application's files.
std::wstring applicationDirectory();
