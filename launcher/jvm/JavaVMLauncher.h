// Loading the chosen Java runtime's JVM library in-process, creating the JVM
// and running the Java launcher class's main method.
#pragma once

#include <windows.h>

#include <jni.h>

#include <string>
#include <vector>

#include "base/CommandLine.h"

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
// Detaches the calling thread from the JVM (a thread that attachCurrentThread
// attached, before it ends).
void detachCurrentThread();

// ---- the steps of launchProgram ----

// The launcher's "-D" options, read from the launcher state as it stands.
std::vector<std::string> launcherSystemProperties();
// Builds the option list and creates the JVM; true when JNI_CreateJavaVM gave 0.
bool createJvm(const std::vector<std::string>& launcherProperties, const ArgumentList& args);
// Passes the first-run gate and calls main; true when main returned without an
// exception or the gate stopped the launch. Ends the launcher when the launcher
// class or its main method is missing.
bool invokeMain(const ArgumentList& args);
// True when no Java exception is pending on the main thread; otherwise reports
// it (reportJavaException) and clears it.
bool checkJavaException(bool describe);
// Binds the natives exported by the launcher itself (installer flavour only).
void registerInModuleNatives();
// Binds the natives of a module that exports registerNatives: tells the Java
// side (Common.initFromLauncher) and registers; a failure is logged, the Java
// side hears of it through initFromLauncher(false), and the launch goes on.
void registerModuleNatives(JNIEnv* env, HMODULE module);
// Stores the launcher's path in the Java side's WinDel.externalExecutable.
void setExternalExecutable();
// False when the first-run file exists and the Java side's firstRun says no.
bool checkFirstRun();

// The JNI environment of the thread that created the JVM, or null.
JNIEnv* mainThreadEnv();

// When set (the uninstaller), launchProgram calls it in place of
// registerInModuleNatives and setExternalExecutable.
using NativeBinder = void (*)(JNIEnv* env);
extern NativeBinder nativeBinder;
