// Loading the chosen Java runtime's JVM library in-process, creating the JVM
// and running the Java launcher class's main method.
#pragma once

#include <windows.h>

#include <jni.h>

#include <string>

#include "CommandLine.h"

// Checks the runtime handed over (a Java executable, or a Java home when
// isJavaExe is false) or, with a null location, runs the JRE search; loads the
// runtime's jvm.dll and binds JNI_CreateJavaVM. True when both succeeded.
bool LoadDLL(bool showErrors, const char* location, bool isJavaExe);
// Loads jvm.dll for a Java executable: its bin subdirectories in order, then
// the JDK's "..\jre\bin" fallback. Null when none loads.
HMODULE loadJvmDll(const std::string& javaExe);
// Registers the configured native library directories and puts them on PATH.
void addNativeLibraryDirectories();
// Creates the JVM, hands over splash texts, registers the natives, calls main
// and (when destroy is set) destroys the JVM. False when the JVM could not be
// created or main did not return normally.
bool launchProgram(const ArgumentList& args, bool destroy);
// A JNI environment for the calling thread (attached as a daemon), or null
// while no JVM exists.
JNIEnv* attachCurrentThread();
