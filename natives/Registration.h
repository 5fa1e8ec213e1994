// The registration table of the natives: the thirteen Java classes of the
// installer runtime's Windows platform package, each with its native methods in
// registration order, and the walk that binds them to the JVM. Portable: the
// function pointers come from a lookup by export name that the caller supplies
// (GetProcAddress on the module in the Windows layer).
#pragma once

#include <jni.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

struct NativeMethod {
    const char* name;
    const char* signature;
};

struct NativeClass {
    const char* name;  // slash form
    std::span<const NativeMethod> methods;
};

// The classes in registration order.
std::span<const NativeClass> nativeClasses();

// The JNI short name under which a native is exported:
// "Java_" + class with '/' as '_' + "_" + method.
std::string nativeExportName(const char* className, const char* methodName);

// Every export name of the natives: the registered ones in table order, then
// the natives that are exported but not registered (ShellLink.create0).
std::vector<std::string> allNativeExportNames();

// Takes a UTF-16 printf-style format and its arguments; writes one error line.
using NativeErrorLog = void (*)(const wchar_t* format, ...);
// Returns the function exported under the name, or null.
using NativeExportLookup = std::function<void*(const char* exportName)>;

// Registers the classes in table order and stops at the first that fails,
// logging why: "could not load class " + class, "did not find " + export, or
// "register " + class + " failed %d" with the JVM's code. Classes registered
// before a failure stay registered. True when all were registered.
bool registerNativeTable(JNIEnv* env, const NativeExportLookup& lookup, NativeErrorLog logError);
