// Native of WinGuiHelper: the native window handle of a Java window, obtained
// through a Java method, so that native dialogs can be owned by that window.
#include <jni.h>

namespace {

// The id of the method, found on the first call that succeeds and kept for
// every later one (the caller always passes the same method).
jmethodID hwndMethod = nullptr;

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_corvolane_runtime_installer_platform_win32_WinGuiHelper_getHwnd0(
    JNIEnv* env, jclass, jobject method, jobject object) {
    if (hwndMethod == nullptr) {
        if (method == nullptr) return 0;
        hwndMethod = env->FromReflectedMethod(method);
        if (hwndMethod == nullptr) return 0;
    }
    // Calling a method on no object would bring the JVM down.
    if (object == nullptr) return 0;
    return env->CallLongMethod(object, hwndMethod);
}

}  // extern "C"
