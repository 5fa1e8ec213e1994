// Native of WinGuiHelper: the native window handle of a Java window, obtained
// through a Java method, so that native dialogs can be owned by that window.
#include <jni.h>

#include "JniHelpers.h"

namespace {

// The name of the reflected method, as the object's own class is asked for
// it; empty when it cannot be had (nothing pending afterwards).
std::string methodName(JNIEnv* env, jobject method) {
    const LocalRef<jclass> type(env, env->GetObjectClass(method));
    const jmethodID getName = env->GetMethodID(type.get(), "getName", "()Ljava/lang/String;");
    if (getName == nullptr) {
        env->ExceptionClear();
        return {};
    }
    const LocalRef<jstring> name(env, static_cast<jstring>(env->CallObjectMethod(method, getName)));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return {};
    }
    if (!name) return {};
    const char* chars = env->GetStringUTFChars(name.get(), nullptr);
    if (chars == nullptr) {
        env->ExceptionClear();
        return {};
    }
    std::string text = chars;
    env->ReleaseStringUTFChars(name.get(), chars);
    return text;
}

}  // namespace

extern "C" {

// The method given names the handle's getter; windows of different classes
// each have their own, so it is resolved against the object's own class on
// every call (a method id of one class must never be used on an object of
// another). 0 when there is no object, no method, or the object's class has
// no such "()J" method.
JNIEXPORT jlong JNICALL Java_com_corvolane_runtime_installer_platform_win32_WinGuiHelper_getHwnd0(
    JNIEnv* env, jclass, jobject method, jobject object) {
    if (method == nullptr || object == nullptr) return 0;
    const std::string name = methodName(env, method);
    if (name.empty()) return 0;
    const LocalRef<jclass> type(env, env->GetObjectClass(object));
    const jmethodID getter = env->GetMethodID(type.get(), name.c_str(), "()J");
    if (getter == nullptr) {
        env->ExceptionClear();
        return 0;
    }
    // An exception of the getter stays pending for the Java caller.
    return env->CallLongMethod(object, getter);
}

}  // extern "C"
