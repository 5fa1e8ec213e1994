// The uninstaller's share of the natives and of the class path: the helper
// library ".corvolane\cvlinst.dll" of the installed application, bound right
// after the JVM has been created, and the application's runtime jar
// ".corvolane\cvlruntime.jar". Both only for the installer flavour ('i').
#pragma once

#include <jni.h>

#include <string>

// UTF-16 path of the helper library: appDir (10003) made absolute
// against the long-name launcher directory, then ".corvolane\cvlinst.dll".
std::wstring helperLibraryPath();
// 8-bit class path entry (file-API code page) of the runtime jar, ending with ";".
std::string runtimeJarEntry();

// Loads the helper library and registers its natives with the JVM of env.
// Nothing that fails here stops the launch.
void bindHelperLibrary(JNIEnv* env);
// Appends the runtime jar entry to the class path being built.
void addRuntimeJar(std::string& classPath);
