#include "JniHelpers.h"

#include <cstddef>

StringChars::StringChars(JNIEnv* env, jstring string) : env_(env), string_(string) {
    if (string_ == nullptr) return;
    length_ = env_->GetStringLength(string_);
    chars_ = env_->GetStringChars(string_, nullptr);
}

StringChars::~StringChars() {
    if (chars_ != nullptr) env_->ReleaseStringChars(string_, chars_);
}

WideText toWideString(JNIEnv* env, jstring string) {
    if (string == nullptr) return WideText::absent();
    const StringChars chars(env, string);
    if (chars.get() == nullptr) return WideText::failure();
    std::wstring text;
    text.reserve(static_cast<size_t>(chars.length()) + 1);
    for (jsize i = 0; i < chars.length() && chars.get()[i] != 0; ++i) text.push_back(static_cast<wchar_t>(chars.get()[i]));
    return WideText(std::move(text));
}

jstring newJavaString(JNIEnv* env, const wchar_t* text) {
    if (text == nullptr) return nullptr;
    size_t length = 0;
    while (text[length] != 0) ++length;
    if constexpr (sizeof(wchar_t) == sizeof(jchar)) {
        return env->NewString(reinterpret_cast<const jchar*>(text), static_cast<jsize>(length));
    } else {
        // Native builds: wchar_t is wider than a UTF-16 unit; the texts are UTF-16 units all the same.
        std::basic_string<jchar> units(text, text + length);
        return env->NewString(units.data(), static_cast<jsize>(length));
    }
}

jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& texts) {
    const LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    if (!stringClass) return nullptr;
    LocalRef<jobjectArray> array(env, env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass.get(), nullptr));
    if (!array) return nullptr;
    for (size_t i = 0; i < texts.size(); ++i) {
        // One element's reference at a time, however many texts there are
        // (a registry key may have thousands of subkeys).
        const LocalRef<jstring> string(env, newJavaString(env, texts[i]));
        // The JVM's error (OutOfMemoryError) stays pending for the Java caller.
        if (!string) return nullptr;
        env->SetObjectArrayElement(array.get(), static_cast<jsize>(i), string.get());
    }
    return array.release();
}
