/*
 * Implements a JNIEnv whose function table is filled with capture-free lambdas. Each lambda
 * reaches the fake through the static pointer that the constructor sets, so only one FakeJni can
 * be live at a time, and the destructor clears that pointer. A reference is the address of an
 * Object in a deque; objects are only appended, so every reference stays valid for the fake's
 * life. The table functions update the recording fields and honour injected failures by setting
 * exceptionPending and returning null, as a JVM would throw.
 */
#include "FakeJni.h"

#include <algorithm>
#include <utility>

namespace {
// The fake whose table is in use: set by the constructor, cleared by the destructor, and read by
// self on every call.
FakeJni* current = nullptr;

template <typename Element>
Element* pinArray(FakeJni& fake, std::vector<Element>& values) {
    // Counts the pin so a test can check that each Get of elements is matched by a Release.
    ++fake.pinnedArrays;
    return new Element[values.size() + 1]();  // a copy, as a JVM may hand out
}

template <typename Element>
void unpinArray(FakeJni& fake, std::vector<Element>& values, Element* elements, jint mode) {
    --fake.pinnedArrays;
    fake.releaseModes.push_back(mode);
    // JNI_ABORT discards the changes, and any other mode copies the buffer back over the values.
    // The buffer is freed and the pin count lowered whatever the mode, and the mode is kept for
    // the test to check.
    if (mode != JNI_ABORT) std::copy(elements, elements + values.size(), values.begin());
    delete[] elements;
}
}  // namespace

// The env argument is ignored: every environment maps to the single live fake, so calling this
// with no FakeJni alive dereferences null.
FakeJni& FakeJni::self(JNIEnv*) { return *current; }

namespace {
// A JVM carries out a call made with an exception pending, but JNI leaves
// such a call undefined: the fake records it as misuse.
FakeJni& enter(JNIEnv* env, const char* function) {
    FakeJni& f = FakeJni::self(env);
    // The call still goes on after the fault is recorded, so the test sees both the misuse and
    // what followed it.
    if (f.exceptionPending) f.faults.push_back(std::string(function) + " with an exception pending");
    return f;
}
}  // namespace

jobject FakeJni::make(Object object) {
    objects_.push_back(std::move(object));
    // The address of the stored Object is the reference; deque::push_back keeps earlier elements
    // in place, so references made before stay valid.
    jobject ref = reinterpret_cast<jobject>(&objects_.back());
    liveLocalRefs.insert(ref);
    // peakLocalRefs keeps the highest live count: three made, one deleted and one more made gives
    // a peak of three.
    peakLocalRefs = std::max(peakLocalRefs, liveLocalRefs.size());
    return ref;
}

jstring FakeJni::string(const std::u16string& text) {
    // The aggregate fills Object in field order (kind, className, text, objects, bytes, flags,
    // ints), and each maker sets only its own slot.
    return static_cast<jstring>(make({Object::Kind::String, {}, text, {}, {}, {}, {}}));
}
jbyteArray FakeJni::byteArray(std::vector<jbyte> values) {
    return static_cast<jbyteArray>(make({Object::Kind::ByteArray, {}, {}, {}, std::move(values), {}, {}}));
}
jbooleanArray FakeJni::booleanArray(std::vector<jboolean> values) {
    return static_cast<jbooleanArray>(make({Object::Kind::BooleanArray, {}, {}, {}, {}, std::move(values), {}}));
}
jintArray FakeJni::intArray(std::vector<jint> values) {
    return static_cast<jintArray>(make({Object::Kind::IntArray, {}, {}, {}, {}, {}, std::move(values)}));
}

FakeJni::~FakeJni() { current = nullptr; }

FakeJni::FakeJni() {
    current = this;
    // env_ must point at the table before the fake is used, because every JNI call goes through
    // env->functions; entries left unset stay null.
    env_.functions = &table_;

    table_.FindClass = [](JNIEnv* env, const char* name) -> jclass {
        FakeJni& f = enter(env, "FindClass");
        // Every name is recorded whether or not it is found, and each hit makes a new Class object
        // and so a new local reference.
        f.classLookups.push_back(name);
        if (!f.classes.count(name)) {
            f.exceptionPending = true;  // NoClassDefFoundError
            return nullptr;
        }
        return static_cast<jclass>(f.make({Object::Kind::Class, name, {}, {}, {}, {}, {}}));
    };
    table_.DeleteLocalRef = [](JNIEnv* env, jobject ref) {
        FakeJni& f = self(env);
        if (ref == nullptr) return;
        // A null reference is ignored. Erasing nothing means the reference was deleted before or
        // never handed out, and that is recorded as a fault. The Object itself stays in the deque.
        if (f.liveLocalRefs.erase(ref) == 0) f.faults.push_back("DeleteLocalRef of a reference that is not live");
    };
    table_.ExceptionCheck = [](JNIEnv* env) -> jboolean { return self(env).exceptionPending ? JNI_TRUE : JNI_FALSE; };
    table_.ExceptionClear = [](JNIEnv* env) { self(env).exceptionPending = false; };

    table_.NewString = [](JNIEnv* env, const jchar* chars, jsize length) -> jstring {
        FakeJni& f = enter(env, "NewString");
        // length counts UTF-16 units, not bytes, and the whole text is matched against
        // failNewString.
        std::u16string text(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length));
        if (f.failNewString.count(text)) {
            f.exceptionPending = true;  // OutOfMemoryError
            return nullptr;
        }
        return f.string(text);
    };
    table_.GetStringLength = [](JNIEnv* env, jstring s) -> jsize {
        return static_cast<jsize>(self(env).object(s).text.size());
    };
    table_.GetStringChars = [](JNIEnv* env, jstring s, jboolean* isCopy) -> const jchar* {
        FakeJni& f = self(env);
        // This injected failure returns null without setting exceptionPending.
        if (f.failGetStringChars) return nullptr;
        if (isCopy != nullptr) *isCopy = JNI_TRUE;
        const std::u16string& text = f.object(s).text;
        // A copy without a terminating NUL, as a JVM may hand out: readers must respect the length.
        jchar* copy = new jchar[text.size() + 1];
        std::copy(text.begin(), text.end(), copy);
        copy[text.size()] = u'#';
        ++f.pinnedStrings;
        return copy;
    };
    table_.ReleaseStringChars = [](JNIEnv* env, jstring, const jchar* chars) {
        --self(env).pinnedStrings;
        delete[] chars;
    };

    table_.GetArrayLength = [](JNIEnv* env, jarray a) -> jsize {
        const Object& o = self(env).object(a);
        switch (o.kind) {
            case Object::Kind::ObjectArray: return static_cast<jsize>(o.objects.size());
            case Object::Kind::ByteArray: return static_cast<jsize>(o.bytes.size());
            case Object::Kind::BooleanArray: return static_cast<jsize>(o.flags.size());
            case Object::Kind::IntArray: return static_cast<jsize>(o.ints.size());
            // Strings and classes have no array length here: the fault is recorded and 0 is
            // returned.
            default: self(env).faults.push_back("GetArrayLength of a non-array"); return 0;
        }
    };
    table_.NewObjectArray = [](JNIEnv* env, jsize length, jclass elementClass, jobject initial) -> jobjectArray {
        FakeJni& f = enter(env, "NewObjectArray");
        if (f.failNewObjectArray) {
            f.exceptionPending = true;
            return nullptr;
        }
        // The element class name is copied from the Class object, so elementClass must be a
        // reference made by this fake; every slot starts as initial, null included.
        Object array{Object::Kind::ObjectArray, f.object(elementClass).className, {}, {}, {}, {}, {}};
        array.objects.assign(static_cast<size_t>(length), initial);
        return static_cast<jobjectArray>(f.make(std::move(array)));
    };
    table_.SetObjectArrayElement = [](JNIEnv* env, jobjectArray a, jsize index, jobject value) {
        FakeJni& f = enter(env, "SetObjectArrayElement");
        Object& array = f.object(a);
        // An out-of-bounds index, negative ones included, records a fault and leaves the array
        // unchanged.
        if (index < 0 || static_cast<size_t>(index) >= array.objects.size()) {
            f.faults.push_back("SetObjectArrayElement out of bounds");
            return;
        }
        // A value that is not live is still stored after the fault is recorded, so later reads of
        // that slot see it.
        if (value != nullptr && !f.liveLocalRefs.count(value)) f.faults.push_back("stored a deleted reference");
        array.objects[static_cast<size_t>(index)] = value;
    };

    table_.GetByteArrayElements = [](JNIEnv* env, jbyteArray a, jboolean*) -> jbyte* {
        FakeJni& f = self(env);
        auto& values = f.object(a).bytes;
        jbyte* e = pinArray(f, values);
        std::copy(values.begin(), values.end(), e);
        return e;
    };
    table_.ReleaseByteArrayElements = [](JNIEnv* env, jbyteArray a, jbyte* e, jint mode) {
        FakeJni& f = self(env);
        unpinArray(f, f.object(a).bytes, e, mode);
    };
    table_.GetBooleanArrayElements = [](JNIEnv* env, jbooleanArray a, jboolean*) -> jboolean* {
        FakeJni& f = self(env);
        auto& values = f.object(a).flags;
        jboolean* e = pinArray(f, values);
        std::copy(values.begin(), values.end(), e);
        return e;
    };
    table_.ReleaseBooleanArrayElements = [](JNIEnv* env, jbooleanArray a, jboolean* e, jint mode) {
        FakeJni& f = self(env);
        unpinArray(f, f.object(a).flags, e, mode);
    };
    table_.GetIntArrayElements = [](JNIEnv* env, jintArray a, jboolean*) -> jint* {
        FakeJni& f = self(env);
        auto& values = f.object(a).ints;
        jint* e = pinArray(f, values);
        std::copy(values.begin(), values.end(), e);
        return e;
    };
    table_.ReleaseIntArrayElements = [](JNIEnv* env, jintArray a, jint* e, jint mode) {
        FakeJni& f = self(env);
        unpinArray(f, f.object(a).ints, e, mode);
    };

    table_.RegisterNatives = [](JNIEnv* env, jclass c, const JNINativeMethod* methods, jint count) -> jint {
        FakeJni& f = self(env);
        // The class name comes from the Class object c; names and signatures are copied into
        // std::string, so the caller's method table need not outlive the call.
        Registration r{f.object(c).className, {}, {}, {}};
        for (jint i = 0; i < count; ++i) {
            r.names.push_back(methods[i].name);
            r.signatures.push_back(methods[i].signature);
            r.functions.push_back(methods[i].fnPtr);
        }
        // The registration is recorded before its result is looked up, so failed registrations
        // appear in registrations too.
        f.registrations.push_back(r);
        const auto result = f.registerResults.find(r.className);
        if (result == f.registerResults.end()) return 0;
        // Any class listed in registerResults counts as failing: an exception becomes pending and
        // the mapped value is returned, even when that value is 0.
        f.exceptionPending = true;  // NoSuchMethodError
        return result->second;
    };
}
