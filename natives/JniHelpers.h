// Helpers shared by every native: owners for JNI resources (local references,
// pinned string characters, primitive array elements) and the conversions
// between Java strings and NUL-terminated UTF-16 text. Portable: JNI types only,
// so that the helpers build natively and are tested against a small fake JNIEnv.
#pragma once

#include <jni.h>

#include <string>
#include <utility>
#include <vector>

// Owns a local reference and deletes it when leaving scope.
template <typename T>
class LocalRef {
public:
    LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    LocalRef(LocalRef&& other) noexcept : env_(other.env_), ref_(std::exchange(other.ref_, nullptr)) {}
    LocalRef& operator=(LocalRef&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.ref_, nullptr));
            env_ = other.env_;
        }
        return *this;
    }
    ~LocalRef() { reset(); }

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    T release() { return std::exchange(ref_, nullptr); }
    void reset(T ref = nullptr) {
        if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
        ref_ = ref;
    }

private:
    JNIEnv* env_;
    T ref_;
};

// The UTF-16 characters of a Java string, pinned from construction to
// destruction. get() is null for a null string or when the JVM refused.
class StringChars {
public:
    StringChars(JNIEnv* env, jstring string);
    StringChars(const StringChars&) = delete;
    StringChars& operator=(const StringChars&) = delete;
    ~StringChars();

    const jchar* get() const { return chars_; }
    jsize length() const { return length_; }

private:
    JNIEnv* env_;
    jstring string_;
    const jchar* chars_ = nullptr;
    jsize length_ = 0;
};

// How array elements go back to the JVM: a native that fills an array copies
// its elements back (0); one that only reads discards them (JNI_ABORT).
enum class ReleaseMode : jint { CopyBack = 0, Abort = JNI_ABORT };

template <typename Element>
struct ArrayAccess;

template <>
struct ArrayAccess<jbyte> {
    using Array = jbyteArray;
    static jbyte* get(JNIEnv* env, Array a) { return env->GetByteArrayElements(a, nullptr); }
    static void release(JNIEnv* env, Array a, jbyte* e, jint mode) { env->ReleaseByteArrayElements(a, e, mode); }
};

template <>
struct ArrayAccess<jboolean> {
    using Array = jbooleanArray;
    static jboolean* get(JNIEnv* env, Array a) { return env->GetBooleanArrayElements(a, nullptr); }
    static void release(JNIEnv* env, Array a, jboolean* e, jint mode) { env->ReleaseBooleanArrayElements(a, e, mode); }
};

template <>
struct ArrayAccess<jint> {
    using Array = jintArray;
    static jint* get(JNIEnv* env, Array a) { return env->GetIntArrayElements(a, nullptr); }
    static void release(JNIEnv* env, Array a, jint* e, jint mode) { env->ReleaseIntArrayElements(a, e, mode); }
};

// The elements of a primitive array, released with the mode given at
// construction. get() is null for a null array or when the JVM refused.
template <typename Element>
class ArrayElements {
public:
    using Array = typename ArrayAccess<Element>::Array;

    ArrayElements(JNIEnv* env, Array array, ReleaseMode mode) : env_(env), array_(array), mode_(mode) {
        if (array_ == nullptr) return;
        length_ = env_->GetArrayLength(array_);
        elements_ = ArrayAccess<Element>::get(env_, array_);
    }
    ArrayElements(const ArrayElements&) = delete;
    ArrayElements& operator=(const ArrayElements&) = delete;
    ~ArrayElements() {
        if (elements_ != nullptr) ArrayAccess<Element>::release(env_, array_, elements_, static_cast<jint>(mode_));
    }

    Element* get() const { return elements_; }
    jsize length() const { return elements_ != nullptr ? length_ : 0; }
    Element& operator[](jsize i) const { return elements_[i]; }

private:
    JNIEnv* env_;
    Array array_;
    ReleaseMode mode_;
    Element* elements_ = nullptr;
    jsize length_ = 0;
};

// A NUL-terminated UTF-16 copy of a Java string, as the natives hand it to
// Windows. get() is null for a null Java string, which the natives pass on as
// an absent argument, and also when the characters could not be read; failed()
// tells the two apart.
class WideText {
public:
    static WideText absent() { return WideText(State::Null); }
    static WideText failure() { return WideText(State::Failed); }
    explicit WideText(std::wstring text) : state_(State::Text), text_(std::move(text)) {}

    const wchar_t* get() const { return state_ == State::Text ? text_.c_str() : nullptr; }
    bool isNull() const { return state_ == State::Null; }
    bool failed() const { return state_ == State::Failed; }
    // The text (empty for a null string or a failure).
    const std::wstring& text() const { return text_; }

private:
    enum class State { Null, Failed, Text };
    explicit WideText(State state) : state_(state) {}
    State state_;
    std::wstring text_;
};

// Copies a Java string: at most its length in UTF-16 units, ending at an
// embedded NUL, NUL-terminated; the characters are released before it returns.
WideText toWideString(JNIEnv* env, jstring string);

// A Java string of the UTF-16 units before the first NUL of text; null for a
// null text or when the JVM cannot make the string.
jstring newJavaString(JNIEnv* env, const wchar_t* text);
inline jstring newJavaString(JNIEnv* env, const std::wstring& text) { return newJavaString(env, text.c_str()); }

// A String[] of the texts in order, holding one element's local reference at a
// time. Null, with the JVM's error left pending, when "java/lang/String" is not
// found or the array or one of the strings cannot be made; no JNI call is made
// after such a failure.
jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& texts);
