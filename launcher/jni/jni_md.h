/* Machine-dependent JNI definitions for Windows x64, compiled with MinGW-w64.
   Comes first on the include path so that the JDK's machine-independent jni.h
   can be used for the Windows build. */
#ifndef CVL_JNI_MD_H
#define CVL_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
