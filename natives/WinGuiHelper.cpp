// Native of WinGuiHelper: the native window handle of a Java window, obtained
// through a Java method, so that native dialogs can be owned by that window.
#include <jni.h>

#include <mutex>
#include <string>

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

// The getter's name, kept from the first call that named one, so that later
// calls without a method still find it (callers hand the method once). Never
// destroyed: a Java thread may still call in while the process ends.
std::mutex& keptNameLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::string& keptName() {
    static std::string* name = new std::string;
    return *name;
}

}  // namespace

extern "C" {

// The method names the handle's getter; it is kept for later calls. Windows of
// different classes each have their own getter, so the name is resolved against
// the object's own class on every call (a method id of one class must never be
// used on an object of another). 0 when there is no object, no method named yet,
// or the object's class has no such "()J" method.
JNIEXPORT jlong JNICALL Java_com_corvolane_runtime_installer_platform_win32_WinGuiHelper_getHwnd0(
    JNIEnv* env, jclass, jobject method, jobject object) {
    std::string name;
    {
        const std::lock_guard<std::mutex> guard(keptNameLock());
        name = keptName();
    }
    if (name.empty() && method != nullptr) {
        name = methodName(env, method);
        if (name.empty()) return 0;
        const std::lock_guard<std::mutex> guard(keptNameLock());
        if (keptName().empty()) keptName() = name;
    }
    if (name.empty() || object == nullptr) return 0;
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
