// Java runtimes whose jars come compressed as "*.jar.pack": before such a
// runtime is used, the runtime's own "bin\unpack200.exe" turns every packed jar
// whose jar is missing back into the jar, one at a time. Paths are 8-bit, in
// the code page of the file APIs.
#pragma once

#include <string>

// ---- portable rules (PackedRuntime.cpp) ----

namespace packed {

// Whether a directory entry is a packed jar: a name "X.jar.pack" with X not
// empty (letters in any case, as the file system matches them).
bool isPackedJarName(const std::string& name);
// The jar a packed file becomes: its path without the trailing ".pack".
std::string jarOfPacked(const std::string& packedPath);
// "<runtime>\bin\unpack200.exe".
std::string unpackerPath(const std::string& runtime);
// The unpacker's arguments: -r (remove the input), the packed file, the jar.
std::string unpackerArguments(const std::string& packedPath, const std::string& jarPath);

}  // namespace packed

// ---- Windows layer (PackedRuntimeWin.cpp) ----

// Unpacks the packed jars of the runtime's "lib" and "lib\ext" directories;
// announces the work once ("Preparing JRE ..." on standard output). Ends the
// launcher (1009 "20") when the unpacker cannot be started.
void unpackPackedRuntime(const std::string& runtime);
// Unpacks the packed jars of one subdirectory of the runtime whose jar is
// missing; `announced` carries the one announcement across subdirectories.
void unpackPackedJars(const std::string& runtime, const std::string& subdirectory, bool& announced);
// Runs the runtime's unpacker on one packed file and waits for it, then deletes
// the packed file. A packed file that does not exist is logged and skipped.
void runUnpack200(const std::string& runtime, const std::string& packedPath);
