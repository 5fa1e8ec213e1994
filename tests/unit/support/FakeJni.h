// A JNIEnv of a few functions for native unit tests of the JNI helpers and the
// registration walk. It keeps its objects in memory, counts the local
// references handed out and deleted, the string and array elements pinned and
// released, and can be told to fail single calls as a JVM may. Functions it does
// not provide are null, so a test that reaches one crashes instead of passing.
#pragma once

#include <jni.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

class FakeJni {
public:
    struct Object {
        enum class Kind { Class, String, ObjectArray, ByteArray, BooleanArray, IntArray } kind;
        std::string className;        // Class; element class of an ObjectArray
        std::u16string text;          // String
        std::vector<jobject> objects; // ObjectArray
        std::vector<jbyte> bytes;     // ByteArray
        std::vector<jboolean> flags;  // BooleanArray
        std::vector<jint> ints;       // IntArray
    };
    struct Registration {
        std::string className;
        std::vector<std::string> names;
        std::vector<std::string> signatures;
        std::vector<void*> functions;
    };

    FakeJni();
    ~FakeJni();
    FakeJni(const FakeJni&) = delete;
    FakeJni& operator=(const FakeJni&) = delete;

    JNIEnv* env() { return &env_; }

    // Objects made by the test; each counts as a local reference it holds.
    jstring string(const std::u16string& text);
    jbyteArray byteArray(std::vector<jbyte> values);
    jbooleanArray booleanArray(std::vector<jboolean> values);
    jintArray intArray(std::vector<jint> values);
    Object& object(jobject ref) { return *reinterpret_cast<Object*>(ref); }

    // Classes FindClass finds (by default "java/lang/String").
    std::set<std::string> classes{"java/lang/String"};
    // Results RegisterNatives gives per class (0 for the others).
    std::map<std::string, jint> registerResults;
    // Failures to inject.
    std::set<std::u16string> failNewString;
    bool failGetStringChars = false;
    bool failNewObjectArray = false;

    // What happened.
    std::vector<std::string> classLookups;
    std::vector<Registration> registrations;
    std::set<jobject> liveLocalRefs;
    size_t peakLocalRefs = 0;  // the most local references live at once
    std::vector<std::string> faults;  // misuse of the interface, e.g. a reference deleted twice
    int pinnedStrings = 0;
    int pinnedArrays = 0;
    std::vector<jint> releaseModes;
    bool exceptionPending = false;

    // The fake behind an environment.
    static FakeJni& self(JNIEnv* env);

private:
    jobject make(Object object);

    JNINativeInterface_ table_{};
    JNIEnv env_{};
    std::deque<Object> objects_;
};
