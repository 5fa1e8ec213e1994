// Judging a Java runtime by its Java executable: existence, version (from the
// per-user version cache or from running "java.exe -version") and the bounds.
// Also the registry records of located runtimes. Paths and registry texts are
// 8-bit, in the code page of the file APIs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/JavaVersion.h"

// ---- portable rules (JavaProbe.cpp) ----

// Registry key (under HKEY_CURRENT_USER) of the version cache entry of an
// executable; backslashes of the path become forward slashes.
std::string versionCacheKey(const std::string& normalizedPath);
// Registry key of a located runtime (HKEY_LOCAL_MACHINE, else HKEY_CURRENT_USER).
std::string locatedJvmKey(const std::string& exePath);

// The version written for an executable that ran and ended with a nonzero code.
inline constexpr char kFailedProbeVersion[] = "1.0.0";

// The stored value as a text: it ends at its first zero byte, or behind its last
// byte when there is none.
std::string versionFromCacheValue(std::string_view data);
// False for the stored texts that count as no entry ("1.7.", "1.6.", "1.5.").
bool cachedVersionUsable(const std::string& version);
// The eight bytes of a FILETIME as stored in "LastWriteTime".
std::string lastWriteTimeBytes(uint64_t fileTime);

// The first line of what the runtime wrote to standard error, as a text stream
// reads it: at most 99 characters, the line feed included when it fits, CR LF
// read as a line feed, Ctrl-Z ending the text. Empty when there is no line.
std::string probeFirstLine(std::string_view output);
// The version of a first line that starts with "java version \"" or
// "openjdk version \"": the text up to the next quotation mark. False (no
// version) for any other line, for a line without a closing quotation mark and
// for an empty version.
bool versionFromFirstLine(std::string_view line, std::string& version);

// java.exe -> javaw.exe: the last four characters (".exe") become "w.exe".
std::string windowedJavaPath(const std::string& javaExe);

// ---- Windows layer (JavaProbeWin.cpp) ----

// True when the executable is usable. path: in, and out as the normalized path
// (for a GUI launcher the path of javaw.exe). version: cleared, then the version.
bool checkJavaExe(std::string& path, std::string& version, const VersionList& minimum,
                  const VersionList& maximum, bool allowPrerelease, bool useCache);
// The executable below a runtime home; false when a JDK is required and the home
// has no "lib\tools.jar".
bool locateJavaExe(const std::string& javaHome, std::string& exePath);
// Runs "<short path> -version" with standard error captured to a temporary file.
bool probeJavaVersion(const std::string& path, uint64_t lastWriteTime, std::string& version);
bool readVersionCache(const std::string& path, uint64_t lastWriteTime, std::string& version);
void writeVersionCache(const std::string& path, uint64_t lastWriteTime, const std::string& version);
// Creates the located-runtime key; returns the registry status (0 on success).
long recordLocatedJvm(const std::string& exePath);
