// The JNIEnv function table. Each function checks its arguments as a JVM
// running with -Xcheck:jni would and ends the process on a call a JVM would
// crash on; every slot not implemented here ends the process naming the slot.
#include <cstdarg>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>

#include "JniSlots.h"
#include "Vm.h"

namespace jrekit {

namespace {

// Number of pointer-sized slots in the JNI function table, reserved slots included. The assert
// below keeps kJniSlotNames at one entry per slot, so every index unimplementedSlot uses is in
// range.
constexpr size_t kSlots = sizeof(JNINativeInterface_) / sizeof(void*);
static_assert(kSlots == sizeof kJniSlotNames / sizeof kJniSlotNames[0]);

// Each slot index gets its own function, so the process-ending message can name the exact table
// entry native code reached; kJniSlotNames[N] is the name for slot N.
template <size_t N>
void unimplementedSlot() {
    die(std::string("JNIEnv function ") + kJniSlotNames[N] + " is not implemented by the stand-in runtime");
}

// A comma fold writes &unimplementedSlot<N> into slot N for every index in the pack. makeTable
// runs this over the whole table before it overwrites the implemented slots, so no slot is left
// null.
template <size_t... N>
void fillUnimplemented(void** slots, std::index_sequence<N...>) {
    ((slots[N] = reinterpret_cast<void*>(&unimplementedSlot<N>)), ...);
}

// JSON-quotes an ASCII string for the trace records below, which are built as JSON fragments that
// each start with a comma.
std::string q(const std::string& s) { return json::quoteAscii(s); }

// The calling thread for a JNIEnv function. As -Xcheck:jni, traces a warning
// for a call made while an exception is pending (the call is still carried
// out) and for the first call after a call into Java that did not check for
// an exception first. The functions JNI allows with an exception pending
// (exceptionSafe) do neither.
Thread& enter(JNIEnv* env, const char* function, bool exceptionSafe = false) {
    Thread& t = threadOf(env, function);
    // lastFunction is recorded even for exception-safe calls, before either check.
    t.lastFunction = function;
    if (exceptionSafe) return t;
    // Both warnings end with the name of the native method running on this thread, if there is
    // one.
    const std::string native = currentNative(t);
    const std::string in = native.empty() ? std::string() : " in " + native;
    if (t.pending) trace("warning", ",\"text\":" + q(std::string(function) + " called with an exception pending" + in));
    // checkRequired holds the name of the Call function that last returned into native code. It is
    // set in call and cleared either by the first warning here or by a function that counts as a
    // check.
    if (t.checkRequired) {
        trace("warning", ",\"text\":" + q(std::string(function) +
                                           ": JNI call made without checking exceptions when required to from " +
                                           t.checkRequired + in));
        t.checkRequired = nullptr;  // one warning, as HotSpot
    }
    return t;
}

// ExceptionCheck, ExceptionOccurred, ExceptionClear and FatalError count as
// the check a call into Java requires.
Thread& enterCheck(JNIEnv* env, const char* function) {
    // exceptionSafe stops enter from warning about a pending exception or a missed check. The
    // reset that follows is what marks the check as done.
    Thread& t = enter(env, function, true);
    t.checkRequired = nullptr;
    return t;
}

// Resolves a jclass to its ClassInfo. A null reference, or one to an object that is not a class
// object, ends the process with the function's name in the message.
ClassInfo* classArg(Thread& t, jclass cls, const char* function) {
    Obj* o = deref(t, cls, function);
    if (!o) die(std::string(function) + ": null class");
    if (o->kind != Kind::Class) die(std::string(function) + ": not a class object (" + o->cls->name + ")");
    return o->classValue;
}

// The id is validated before the cast, so an id that is not a method of this runtime ends the
// process instead of being dereferenced.
MethodInfo* methodArg(jmethodID id, const char* function) {
    if (!validMethod(id)) die(std::string(function) + ": not a method id");
    return reinterpret_cast<MethodInfo*>(id);
}

// Same rule as methodArg, for field ids.
FieldInfo* fieldArg(jfieldID id, const char* function) {
    if (!validField(id)) die(std::string(function) + ": not a field id");
    return reinterpret_cast<FieldInfo*>(id);
}

// A null name ends the process; otherwise the name is copied so callers can compare it and build
// messages from it.
std::string classNameArg(const char* name, const char* function) {
    if (!name) die(std::string(function) + ": null name");
    return name;
}

// An object descriptor loses its L and ;, so "Ljava/lang/String;" looks up "java/lang/String". Any
// other descriptor, such as the array "[I", is looked up unchanged.
ClassInfo* typeClass(const std::string& type) {
    return findClass(type[0] == 'L' ? type.substr(1, type.size() - 2) : type);
}

// ---- classes and lookups ------------------------------------------------------------

jint JNICALL GetVersion(JNIEnv* env) {
    // Exception-safe, so it never warns; it always returns the constant JNI_VERSION_10.
    enter(env, "GetVersion", true);
    return JNI_VERSION_10;
}

// Runs the class's static initialiser the first time the class is found, as
// HotSpot's FindClass does. False with the JVM's error pending when it threw
// (ExceptionInInitializerError) or threw before (NoClassDefFoundError).
bool initialise(Thread& t, ClassInfo* cls) {
    // A class without a static initialiser is treated as initialised, and its init state is left
    // untouched.
    const Steps* body = staticInitialiser(cls);
    if (!body) return true;
    // init moves from None to Running, then to Done or Failed; only a class still in None runs its
    // body.
    switch (cls->init) {
        case ClassInfo::Init::Done:
        case ClassInfo::Init::Running: return true;  // initialised, or being initialised by this thread
        case ClassInfo::Init::Failed:
            // Once an initialiser has failed, every later lookup of that class gets
            // NoClassDefFoundError and the body is not run again. For p/C the message is "Could
            // not initialize class p.C".
            throwNew(t, "java/lang/NoClassDefFoundError", "Could not initialize class " + dottedName(cls->name));
            return false;
        case ClassInfo::Init::None: break;
    }
    // Running is set before the body runs, so a lookup of the same class from inside its own
    // initialiser returns true at the case above instead of running the body again.
    cls->init = ClassInfo::Init::Running;
    trace("staticInit", ",\"class\":" + q(cls->name));
    // An exception already pending is set aside, so the initialiser starts with none and t.pending
    // afterwards shows only what the body threw.
    Obj* setAside = t.pending;
    t.pending = nullptr;
    // The frame holds the local references the body creates, and popFrame releases them. javaDepth
    // is raised for the duration of the Java code.
    pushFrame(t);
    ++t.javaDepth;
    runSteps(t, *body, "V");
    --t.javaDepth;
    popFrame(t);
    // The initialiser threw. The class is marked Failed before the exception to report is chosen.
    if (t.pending) {
        cls->init = ClassInfo::Init::Failed;
        Obj* cause = t.pending;
        // An Error or one of its subclasses stays pending as thrown. Anything else is wrapped in a
        // new ExceptionInInitializerError whose elements hold the original as their only entry.
        if (isSubclass(cause->cls, findClass("java/lang/Error"))) {
            t.pending = cause;  // an Error passes unchanged
        } else {
            t.pending = newThrowable("java/lang/ExceptionInInitializerError", u"java.lang.ExceptionInInitializerError");
            t.pending->elements.push_back(cause);
        }
        trace("throw", ",\"text\":" + json::quote(stringForm(t.pending)));
        return false;
    }
    cls->init = ClassInfo::Init::Done;
    // The exception set aside earlier is put back as pending only on this success path.
    if (setAside) t.pending = setAside;
    return true;
}

jclass JNICALL FindClass(JNIEnv* env, const char* name) {
    // Not exception-safe, so a call made with an exception pending traces a warning first.
    Thread& t = enter(env, "FindClass");
    const std::string n = classNameArg(name, "FindClass");
    ClassInfo* cls = findClass(n);
    // An unknown name traces classNotFound, leaves NoClassDefFoundError pending with the name as
    // given (slashes kept) as its message, and returns null.
    if (!cls) {
        trace("classNotFound", ",\"name\":" + q(n));
        throwNew(t, "java/lang/NoClassDefFoundError", n);
        return nullptr;
    }
    // Lookup also initialises, so even a known class can fail here with its initialiser's
    // exception. On success the class object comes back as a new local reference.
    if (!initialise(t, cls)) return nullptr;
    return static_cast<jclass>(localRef(t, cls->classObject));
}

jclass JNICALL GetSuperclass(JNIEnv* env, jclass cls) {
    Thread& t = enter(env, "GetSuperclass");
    // superclassOf yields null for a class with no superclass, and that becomes a null jclass
    // rather than a local reference.
    ClassInfo* super = superclassOf(classArg(t, cls, "GetSuperclass"));
    return super ? static_cast<jclass>(localRef(t, super->classObject)) : nullptr;
}

jboolean JNICALL IsAssignableFrom(JNIEnv* env, jclass sub, jclass sup) {
    Thread& t = enter(env, "IsAssignableFrom");
    ClassInfo* a = classArg(t, sub, "IsAssignableFrom");
    ClassInfo* b = classArg(t, sup, "IsAssignableFrom");
    // A temporary Obj whose class is sub lets isInstance answer the class-to-class question. It is
    // never given a reference, so nothing outlives this call.
    Obj probe;
    probe.cls = a;
    return isInstance(&probe, b) ? JNI_TRUE : JNI_FALSE;
}

jclass JNICALL GetObjectClass(JNIEnv* env, jobject obj) {
    Thread& t = enter(env, "GetObjectClass");
    Obj* o = deref(t, obj, "GetObjectClass");
    // GetObjectClass ends the process on a null object; IsInstanceOf below does not.
    if (!o) die("GetObjectClass: null object");
    return static_cast<jclass>(localRef(t, o->cls->classObject));
}

jboolean JNICALL IsInstanceOf(JNIEnv* env, jobject obj, jclass cls) {
    Thread& t = enter(env, "IsInstanceOf");
    ClassInfo* c = classArg(t, cls, "IsInstanceOf");
    // The dereferenced object goes to isInstance unchecked, so isInstance decides how a null
    // object is treated.
    return isInstance(deref(t, obj, "IsInstanceOf"), c) ? JNI_TRUE : JNI_FALSE;
}

// Shared by GetMethodID and GetStaticMethodID, which differ only in isStatic and the function name
// used in messages.
jmethodID lookupMethod(JNIEnv* env, jclass cls, const char* name, const char* sig, bool isStatic,
                       const char* function) {
    Thread& t = enter(env, function);
    ClassInfo* c = classArg(t, cls, function);
    // A null name or signature ends the process rather than throwing, since a JVM would crash on
    // it.
    if (!name || !sig) die(std::string(function) + ": null name or signature");
    MethodInfo* m = findMethod(c, name, sig);
    // findMethod can return a method of another class. A constructor is accepted only when the
    // class itself declares it, because constructors are not inherited.
    if (m && std::string(name) == "<init>" && m->cls != c) m = nullptr;
    // A method found with the wrong staticness is treated like an unknown name. Looking up f with
    // ()V as static in p/C gives NoSuchMethodError "static Lp/C;.f()V".
    if (!m || m->isStatic != isStatic) {
        trace("methodNotFound",
              ",\"class\":" + q(c->name) + ",\"method\":" + q(name) + ",\"sig\":" + q(sig) +
                  ",\"static\":" + (isStatic ? "true" : "false"));
        // HotSpot's message: "static Lpkg/Class;.name(sig)".
        throwNew(t, "java/lang/NoSuchMethodError",
                 std::string(isStatic ? "static " : "") + "L" + c->name + ";." + name + sig);
        return nullptr;
    }
    // The id handed out is the MethodInfo pointer itself; methodArg validates it whenever it comes
    // back in.
    return reinterpret_cast<jmethodID>(m);
}

jmethodID JNICALL GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    return lookupMethod(env, cls, name, sig, false, "GetMethodID");
}

jmethodID JNICALL GetStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    return lookupMethod(env, cls, name, sig, true, "GetStaticMethodID");
}

// Same rules as lookupMethod, except that the NoSuchFieldError message is only the field name and
// there is no constructor case.
jfieldID lookupField(JNIEnv* env, jclass cls, const char* name, const char* sig, bool isStatic,
                     const char* function) {
    Thread& t = enter(env, function);
    ClassInfo* c = classArg(t, cls, function);
    if (!name || !sig) die(std::string(function) + ": null name or signature");
    FieldInfo* f = findField(c, name, sig);
    if (!f || f->isStatic != isStatic) {
        trace("fieldNotFound", ",\"class\":" + q(c->name) + ",\"field\":" + q(name) + ",\"sig\":" + q(sig) +
                                   ",\"static\":" + (isStatic ? "true" : "false"));
        throwNew(t, "java/lang/NoSuchFieldError", name);
        return nullptr;
    }
    return reinterpret_cast<jfieldID>(f);
}

jfieldID JNICALL GetFieldID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    return lookupField(env, cls, name, sig, false, "GetFieldID");
}

jfieldID JNICALL GetStaticFieldID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    return lookupField(env, cls, name, sig, true, "GetStaticFieldID");
}

// A static field access needs a valid id for a static field, and a class that is the field's
// declaring class or a subclass of it. Any breach ends the process.
FieldInfo* staticField(Thread& t, jclass cls, jfieldID id, const char* function) {
    ClassInfo* c = classArg(t, cls, function);
    FieldInfo* f = fieldArg(id, function);
    if (!f->isStatic) die(std::string(function) + ": instance field id");
    if (!isSubclass(c, f->cls)) die(std::string(function) + ": field of " + f->cls->name + " with class " + c->name);
    return f;
}

jobject JNICALL GetStaticObjectField(JNIEnv* env, jclass cls, jfieldID id) {
    Thread& t = enter(env, "GetStaticObjectField");
    FieldInfo* f = staticField(t, cls, id, "GetStaticObjectField");
    // Only descriptors starting with L or [ hold references; a primitive field has no object to
    // return.
    if (f->signature[0] != 'L' && f->signature[0] != '[') die("GetStaticObjectField on a primitive field");
    // The value is read under vm().mutex, the same lock SetStaticObjectField writes under, and
    // becomes a local reference of the calling thread.
    std::lock_guard lock(vm().mutex);
    return localRef(t, reinterpret_cast<Obj*>(f->value.l));
}

void JNICALL SetStaticObjectField(JNIEnv* env, jclass cls, jfieldID id, jobject value) {
    Thread& t = enter(env, "SetStaticObjectField");
    FieldInfo* f = staticField(t, cls, id, "SetStaticObjectField");
    if (f->signature[0] != 'L' && f->signature[0] != '[') die("SetStaticObjectField on a primitive field");
    // The value must be an instance of the class named by the field's descriptor. How a null value
    // fares is up to isInstance.
    Obj* o = deref(t, value, "SetStaticObjectField");
    if (!isInstance(o, typeClass(f->signature)))
        die("SetStaticObjectField: value of class " + o->cls->name + " for field " + f->name + " " + f->signature);
    {
        // The field stores the raw Obj* cast to jobject, not a reference handle, and it is written
        // under the same lock as reads.
        std::lock_guard lock(vm().mutex);
        f->value.l = reinterpret_cast<jobject>(o);
    }
    // The trace is written after the lock is released.
    trace("setField", ",\"class\":" + q(f->cls->name) + ",\"field\":" + q(f->name) + ",\"value\":" + objectJson(o));
}

// ---- reflection --------------------------------------------------------------------

jmethodID JNICALL FromReflectedMethod(JNIEnv* env, jobject method) {
    Thread& t = enter(env, "FromReflectedMethod");
    // A reflected method object carries its MethodInfo, which serves directly as the id. Any other
    // object, or null, ends the process.
    Obj* o = deref(t, method, "FromReflectedMethod");
    if (!o || o->kind != Kind::Method) die("FromReflectedMethod: not a java.lang.reflect.Method");
    return reinterpret_cast<jmethodID>(o->method);
}

jobject JNICALL ToReflectedMethod(JNIEnv* env, jclass cls, jmethodID id, jboolean isStatic) {
    Thread& t = enter(env, "ToReflectedMethod");
    // The class argument is only validated; the result is built from the method id alone.
    classArg(t, cls, "ToReflectedMethod");
    MethodInfo* m = methodArg(id, "ToReflectedMethod");
    // A jboolean isStatic that disagrees with the method ends the process.
    if (static_cast<bool>(isStatic) != m->isStatic) die("ToReflectedMethod: isStatic does not match the method");
    // A new Method object is made on every call, so IsSameObject tells apart two results for the
    // same id.
    Obj* o = new Obj;
    o->cls = findClass("java/lang/reflect/Method");
    o->kind = Kind::Method;
    o->method = m;
    return localRef(t, o);
}

// ---- exceptions ----------------------------------------------------------------------

jint JNICALL Throw(JNIEnv* env, jthrowable obj) {
    Thread& t = enter(env, "Throw");
    // Throw replaces any exception already pending. Only an object whose kind is Throwable is
    // accepted.
    Obj* o = deref(t, obj, "Throw");
    if (!o || o->kind != Kind::Throwable) die("Throw: not a Throwable");
    t.pending = o;
    return JNI_OK;
}

jint JNICALL ThrowNew(JNIEnv* env, jclass cls, const char* message) {
    Thread& t = enter(env, "ThrowNew");
    ClassInfo* c = classArg(t, cls, "ThrowNew");
    if (c->instanceKind != Kind::Throwable) die("ThrowNew: " + c->name + " is not a Throwable");
    // The string form is the dotted class name, plus ": " and the message when one is given.
    // ThrowNew of java/lang/IllegalStateException with "closed" gives
    // "java.lang.IllegalStateException: closed".
    std::u16string form = json::widenAscii(dottedName(c->name));
    if (message) form += u": " + json::widenAscii(message);
    t.pending = newThrowable(c->name, form);
    return JNI_OK;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv* env) {
    // Counts as the required check. The pending object, or null when there is none, goes back
    // through localRef.
    Thread& t = enterCheck(env, "ExceptionOccurred");
    return static_cast<jthrowable>(localRef(t, t.pending));
}

void JNICALL ExceptionDescribe(JNIEnv* env) {
    // Exception-safe, so it neither warns nor clears checkRequired. Only the functions using
    // enterCheck satisfy a check. With nothing pending it does nothing.
    Thread& t = enter(env, "ExceptionDescribe", true);
    if (!t.pending) return;
    const std::u16string text = stringForm(t.pending);
    trace("describe", ",\"text\":" + json::quote(text));
    // As HotSpot: "Exception in thread "NAME" " and the stack trace, whose first line is the string form.
    std::string line = "Exception in thread \"" + t.name + "\" ";
    std::string form;
    // No look-alike letters: what the code page lacks prints as its default character.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(text.data()),
                                      static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    form.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(text.data()),
                        static_cast<int>(text.size()), form.data(), n, nullptr, nullptr);
    line += form + "\r\n";
    // The line goes straight to the standard error handle and ends in CRLF. A missing or invalid
    // handle skips the write, but the exception is still cleared.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    // The pending exception is cleared after being described, as JNI's ExceptionDescribe does.
    t.pending = nullptr;
}

void JNICALL ExceptionClear(JNIEnv* env) {
    Thread& t = enterCheck(env, "ExceptionClear");
    t.pending = nullptr;
}

jboolean JNICALL ExceptionCheck(JNIEnv* env) {
    Thread& t = enterCheck(env, "ExceptionCheck");
    return t.pending ? JNI_TRUE : JNI_FALSE;
}

void JNICALL FatalError(JNIEnv* env, const char* message) {
    enterCheck(env, "FatalError");
    // enterCheck runs first, so no check warning comes before the exit. A null message prints as
    // (null).
    die(std::string("FatalError called: ") + (message ? message : "(null)"));
}

// ---- references ----------------------------------------------------------------------

jint JNICALL PushLocalFrame(JNIEnv* env, jint capacity) {
    Thread& t = enter(env, "PushLocalFrame", true);
    // A negative capacity ends the process. Otherwise the frame gets the larger of the request and
    // kLocalCapacity, so a small request still gets the default.
    if (capacity < 0) die("PushLocalFrame: negative capacity");
    // The true marks the frame as made by PushLocalFrame; PopLocalFrame refuses to pop any other
    // frame.
    pushFrame(t, true);
    t.frames.back().capacity = std::max(kLocalCapacity, static_cast<size_t>(capacity));
    return JNI_OK;
}

jobject JNICALL PopLocalFrame(JNIEnv* env, jobject result) {
    Thread& t = enter(env, "PopLocalFrame", true);
    // result is resolved before the pop because it may be a local reference in the frame being
    // removed. The object then gets a new local reference in the frame below.
    Obj* o = deref(t, result, "PopLocalFrame");
    // Only a frame made by PushLocalFrame can be popped here, never the frame the native call
    // itself runs in.
    if (t.frames.empty() || !t.frames.back().pushed) die("PopLocalFrame without a matching PushLocalFrame");
    popFrame(t);
    return localRef(t, o);
}

jobject JNICALL NewGlobalRef(JNIEnv* env, jobject obj) {
    Thread& t = enter(env, "NewGlobalRef");
    // deref validates obj before globalRef wraps the object in a new handle of the requested kind.
    return globalRef(deref(t, obj, "NewGlobalRef"), RefKind::Global);
}

void JNICALL DeleteGlobalRef(JNIEnv* env, jobject ref) {
    Thread& t = enter(env, "DeleteGlobalRef", true);
    // A null ref is ignored, as JNI allows. Any other ref must be valid and global, or the process
    // ends.
    if (!ref) return;
    deref(t, ref, "DeleteGlobalRef");
    Ref* r = reinterpret_cast<Ref*>(ref);
    if (r->kind != RefKind::Global) die("DeleteGlobalRef on a reference that is not global");
    // The handle is marked dead rather than freed, so GetObjectRefType on it afterwards reports
    // JNIInvalidRefType.
    r->live = false;
}

jweak JNICALL NewWeakGlobalRef(JNIEnv* env, jobject obj) {
    Thread& t = enter(env, "NewWeakGlobalRef");
    return globalRef(deref(t, obj, "NewWeakGlobalRef"), RefKind::WeakGlobal);
}

void JNICALL DeleteWeakGlobalRef(JNIEnv* env, jweak ref) {
    Thread& t = enter(env, "DeleteWeakGlobalRef", true);
    if (!ref) return;
    // Same rules as DeleteGlobalRef, for weak global references.
    deref(t, ref, "DeleteWeakGlobalRef");
    Ref* r = reinterpret_cast<Ref*>(ref);
    if (r->kind != RefKind::WeakGlobal) die("DeleteWeakGlobalRef on a reference that is not weak");
    r->live = false;
}

void JNICALL DeleteLocalRef(JNIEnv* env, jobject ref) {
    Thread& t = enter(env, "DeleteLocalRef", true);
    if (!ref) return;
    deref(t, ref, "DeleteLocalRef");
    Ref* r = reinterpret_cast<Ref*>(ref);
    if (r->kind != RefKind::Local) die("DeleteLocalRef on a global reference");
    r->live = false;
    // The owning frame's live count drops only if that frame still exists and its count is above
    // zero. A reference from a popped frame, or a count already at zero, leaves the counts as they
    // are.
    if (r->frame < t.frames.size() && t.frames[r->frame].live > 0) --t.frames[r->frame].live;
}

jobject JNICALL NewLocalRef(JNIEnv* env, jobject ref) {
    Thread& t = enter(env, "NewLocalRef");
    // A new local reference to the same object, in the caller's current frame.
    return localRef(t, deref(t, ref, "NewLocalRef"));
}

jboolean JNICALL IsSameObject(JNIEnv* env, jobject a, jobject b) {
    Thread& t = enter(env, "IsSameObject", true);
    // Both handles resolve to their objects before comparing, so a local and a global reference to
    // one object count as the same. It is exception-safe, as JNI allows.
    return deref(t, a, "IsSameObject") == deref(t, b, "IsSameObject") ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL EnsureLocalCapacity(JNIEnv* env, jint capacity) {
    Thread& t = enter(env, "EnsureLocalCapacity");
    if (capacity < 0) die("EnsureLocalCapacity: negative capacity");
    // The top frame's capacity becomes the live count plus the request, and is never lowered. With
    // 10 live, capacity 16 and a request of 20, capacity becomes 30; a request of 4 leaves it at
    // 16.
    Frame& f = t.frames.back();
    f.capacity = std::max(f.capacity, f.live + static_cast<size_t>(capacity));
    return JNI_OK;
}

jobjectRefType JNICALL GetObjectRefType(JNIEnv* env, jobject ref) {
    enter(env, "GetObjectRefType", true);
    // Unlike the other reference functions, this one never ends the process: a null, foreign or
    // deleted handle just reports JNIInvalidRefType.
    if (!ref) return JNIInvalidRefType;
    Ref* r = reinterpret_cast<Ref*>(ref);
    // A handle whose magic field does not hold the expected constant, or whose live flag is clear,
    // is reported invalid before its kind is read.
    if (r->magic != 0x4a524546 || !r->live) return JNIInvalidRefType;
    switch (r->kind) {
        case RefKind::Local: return JNILocalRefType;
        case RefKind::Global: return JNIGlobalRefType;
        case RefKind::WeakGlobal: return JNIWeakGlobalRefType;
    }
    // Reached only for a kind outside the three cases above.
    return JNIInvalidRefType;
}

jint JNICALL MonitorEnter(JNIEnv* env, jobject obj) {
    Thread& t = enter(env, "MonitorEnter");
    // Only the object is checked for null; beyond that, MonitorEnter and MonitorExit just return
    // JNI_OK.
    if (!deref(t, obj, "MonitorEnter")) die("MonitorEnter on null");
    return JNI_OK;
}

jint JNICALL MonitorExit(JNIEnv* env, jobject obj) {
    Thread& t = enter(env, "MonitorExit", true);
    if (!deref(t, obj, "MonitorExit")) die("MonitorExit on null");
    return JNI_OK;
}

jint JNICALL GetJavaVM(JNIEnv* env, JavaVM** out) {
    enter(env, "GetJavaVM", true);
    // A null result pointer ends the process. The JavaVM handed back is the one vm() holds.
    if (!out) die("GetJavaVM: null result pointer");
    *out = &vm().vm;
    return JNI_OK;
}

// ---- objects and calls -------------------------------------------------------------------

enum class CallKind { Virtual, Nonvirtual, Static };

// Reads the arguments of m from a va_list or a jvalue array into values whose objects are Obj*.
std::vector<jvalue> readArgs(Thread& t, MethodInfo* m, va_list* va, const jvalue* array, const char* function) {
    // One jvalue per declared parameter. A method with no parameters needs no source, so a null
    // va_list and a null array are both accepted then.
    std::vector<jvalue> args(m->params.size());
    if (!va && !array && !m->params.empty()) die(std::string(function) + ": null argument array");
    for (size_t i = 0; i < m->params.size(); ++i) {
        const char type = m->params[i][0];
        jvalue& a = args[i];
        // A jvalue array entry is copied as is; only the object entries are checked below.
        if (array) {
            a = array[i];
        } else {
            switch (type) {
                // Variadic arguments narrower than int arrive promoted to int, so boolean, byte,
                // char and short are read as int and then narrowed.
                case 'Z': a.z = static_cast<jboolean>(va_arg(*va, int)); break;
                case 'B': a.b = static_cast<jbyte>(va_arg(*va, int)); break;
                case 'C': a.c = static_cast<jchar>(va_arg(*va, int)); break;
                case 'S': a.s = static_cast<jshort>(va_arg(*va, int)); break;
                case 'I': a.i = va_arg(*va, jint); break;
                case 'J': a.j = va_arg(*va, jlong); break;
                // A method taking float or double cannot be called through these functions; its
                // argument ends the process.
                case 'F': case 'D': die(std::string(function) + ": floating-point arguments are not supported");
                // Every other descriptor starts with L or [ and is read as a reference.
                default: a.l = va_arg(*va, jobject); break;
            }
        }
        // Each reference argument is resolved and must be an instance of its parameter's class,
        // for example a String handle for Ljava/lang/String;. The slot then holds the raw Obj*
        // rather than the handle.
        if (type == 'L' || type == '[') {
            Obj* o = deref(t, a.l, function);
            // Arguments are counted from 1 in the message, so the second parameter is "argument
            // 2".
            if (!isInstance(o, typeClass(m->params[i])))
                die(std::string(function) + ": argument " + std::to_string(i + 1) + " of " + m->cls->name + "." +
                    m->name + " is of class " + o->cls->name + ", not " + m->params[i]);
            a.l = reinterpret_cast<jobject>(o);
        }
    }
    return args;
}

// The common path of every Call function: it checks the id against the function used, picks the
// method to run, reads the arguments, invokes it and notes that an exception check is now due.
jvalue call(JNIEnv* env, CallKind kind, jobject target, jclass cls, jmethodID id, char want, va_list* va,
            const jvalue* array, const char* function) {
    Thread& t = enter(env, function);
    MethodInfo* m = methodArg(id, function);
    const char have = m->result[0] == '[' ? 'L' : m->result[0];
    if (have != want)
        die(std::string(function) + " used for " + m->cls->name + "." + m->name + m->signature +
            " (result type differs)");
    Obj* self = nullptr;
    // A static call needs a static method and a class that is its declaring class or a subclass of
    // it.
    if (kind == CallKind::Static) {
        if (!m->isStatic) die(std::string(function) + " with the instance method " + m->name);
        ClassInfo* c = classArg(t, cls, function);
        if (!isSubclass(c, m->cls)) die(std::string(function) + ": method of " + m->cls->name + " with class " + c->name);
    } else {
        if (m->isStatic) die(std::string(function) + " with the static method " + m->name);
        self = deref(t, target, function);
        // A nonvirtual call runs m itself. The class must be m's class or below it, and the
        // receiver must be an instance of that class.
        if (kind == CallKind::Nonvirtual) {
            ClassInfo* c = classArg(t, cls, function);
            if (!isSubclass(c, m->cls) || !isInstance(self, c))
                die(std::string(function) + ": object or class does not fit " + m->cls->name + "." + m->name);
        } else if (self) {
            // As -Xcheck:jni: the receiver must be an instance of the method's class.
            if (!isInstance(self, m->cls))
                die(std::string(function) + ": Wrong object class or methodID passed to JNI call: " + m->cls->name +
                    "." + m->name + m->signature + " with a receiver of class " + self->cls->name +
                    (currentNative(t).empty() ? std::string() : " in " + currentNative(t)));
            // Virtual dispatch: the receiver's own implementation of the name and signature.
            MethodInfo* own = findMethod(self->cls, m->name, m->signature);
            // If findMethod finds nothing on the receiver's class, the process ends. Otherwise
            // that method replaces m, so the arguments below are read against the method that
            // actually runs. A null receiver skips both the check and this lookup.
            if (!own) die(std::string(function) + ": " + self->cls->name + " has no method " + m->name + m->signature);
            m = own;
        }
    }
    // Arguments are read only after every check, from the va_list copy or the jvalue array the
    // caller passed.
    std::vector<jvalue> args = readArgs(t, m, va, array, function);
    // The exception pending before the call is remembered, so a stale one is not taken for a throw
    // from this call.
    Obj* pendingBefore = t.pending;
    jvalue r = invoke(t, m, self, args, true);
    // From here on, the next call that is not exception-safe warns, unless ExceptionCheck,
    // ExceptionOccurred, ExceptionClear or FatalError comes first.
    t.checkRequired = function;
    const bool threw = t.pending && t.pending != pendingBefore;
    // When the callee threw, the caller gets a zeroed jvalue, which reads as 0, false or null.
    if (threw) return jvalue{};
    // Object results leave invoke as a raw Obj* and become a local reference here; primitive
    // results pass through unchanged.
    if (want == 'L') r.l = localRef(t, reinterpret_cast<Obj*>(r.l));
    return r;
}

// Picks the jvalue member for each result type, and the Call functions return as<T>(r). There is
// no void case, which is why the Void functions are written out by hand.
template <typename T>
T as(const jvalue& v);
template <> jobject as(const jvalue& v) { return v.l; }
template <> jboolean as(const jvalue& v) { return v.z; }
template <> jbyte as(const jvalue& v) { return v.b; }
template <> jchar as(const jvalue& v) { return v.c; }
template <> jshort as(const jvalue& v) { return v.s; }
template <> jint as(const jvalue& v) { return v.i; }
template <> jlong as(const jvalue& v) { return v.j; }

// Expands the nine Call functions for one result type; Letter is what call compares with the
// method's result. The V forms copy the va_list first: a va_list parameter may have decayed to a
// pointer, so only a local copy gives call a genuine va_list*.
#define CVL_CALLS(Name, T, Letter)                                                                              \
    T JNICALL Call##Name##Method(JNIEnv* env, jobject o, jmethodID m, ...) {                                    \
        va_list a;                                                                                              \
        va_start(a, m);                                                                                         \
        jvalue r = call(env, CallKind::Virtual, o, nullptr, m, Letter, &a, nullptr, "Call" #Name "Method");     \
        va_end(a);                                                                                              \
        return as<T>(r);                                                                                        \
    }                                                                                                           \
    T JNICALL Call##Name##MethodV(JNIEnv* env, jobject o, jmethodID m, va_list a) {                             \
        va_list copy;                                                                                           \
        va_copy(copy, a);                                                                                       \
        jvalue r = call(env, CallKind::Virtual, o, nullptr, m, Letter, &copy, nullptr, "Call" #Name "MethodV"); \
        va_end(copy);                                                                                           \
        return as<T>(r);                                                                                        \
    }                                                                                                           \
    T JNICALL Call##Name##MethodA(JNIEnv* env, jobject o, jmethodID m, const jvalue* a) {                       \
        return as<T>(call(env, CallKind::Virtual, o, nullptr, m, Letter, nullptr, a, "Call" #Name "MethodA"));  \
    }                                                                                                           \
    T JNICALL CallNonvirtual##Name##Method(JNIEnv* env, jobject o, jclass c, jmethodID m, ...) {                \
        va_list a;                                                                                              \
        va_start(a, m);                                                                                         \
        jvalue r = call(env, CallKind::Nonvirtual, o, c, m, Letter, &a, nullptr, "CallNonvirtual" #Name "Method"); \
        va_end(a);                                                                                              \
        return as<T>(r);                                                                                        \
    }                                                                                                           \
    T JNICALL CallNonvirtual##Name##MethodV(JNIEnv* env, jobject o, jclass c, jmethodID m, va_list a) {         \
        va_list copy;                                                                                           \
        va_copy(copy, a);                                                                                       \
        jvalue r =                                                                                              \
            call(env, CallKind::Nonvirtual, o, c, m, Letter, &copy, nullptr, "CallNonvirtual" #Name "MethodV"); \
        va_end(copy);                                                                                           \
        return as<T>(r);                                                                                        \
    }                                                                                                           \
    T JNICALL CallNonvirtual##Name##MethodA(JNIEnv* env, jobject o, jclass c, jmethodID m, const jvalue* a) {   \
        return as<T>(                                                                                           \
            call(env, CallKind::Nonvirtual, o, c, m, Letter, nullptr, a, "CallNonvirtual" #Name "MethodA"));    \
    }                                                                                                           \
    T JNICALL CallStatic##Name##Method(JNIEnv* env, jclass c, jmethodID m, ...) {                               \
        va_list a;                                                                                              \
        va_start(a, m);                                                                                         \
        jvalue r = call(env, CallKind::Static, nullptr, c, m, Letter, &a, nullptr, "CallStatic" #Name "Method"); \
        va_end(a);                                                                                              \
        return as<T>(r);                                                                                        \
    }                                                                                                           \
    T JNICALL CallStatic##Name##MethodV(JNIEnv* env, jclass c, jmethodID m, va_list a) {                        \
        va_list copy;                                                                                           \
        va_copy(copy, a);                                                                                       \
        jvalue r =                                                                                              \
            call(env, CallKind::Static, nullptr, c, m, Letter, &copy, nullptr, "CallStatic" #Name "MethodV");   \
        va_end(copy);                                                                                           \
        return as<T>(r);                                                                                        \
    }                                                                                                           \
    T JNICALL CallStatic##Name##MethodA(JNIEnv* env, jclass c, jmethodID m, const jvalue* a) {                  \
        return as<T>(call(env, CallKind::Static, nullptr, c, m, Letter, nullptr, a, "CallStatic" #Name "MethodA")); \
    }

// Float and Double are not expanded, so those slots keep their process-ending entries.
CVL_CALLS(Object, jobject, 'L')
CVL_CALLS(Boolean, jboolean, 'Z')
CVL_CALLS(Byte, jbyte, 'B')
CVL_CALLS(Char, jchar, 'C')
CVL_CALLS(Short, jshort, 'S')
CVL_CALLS(Int, jint, 'I')
CVL_CALLS(Long, jlong, 'J')

void JNICALL CallVoidMethod(JNIEnv* env, jobject o, jmethodID m, ...) {
    // The Void forms pass 'V', which only a method returning void matches, and discard the jvalue
    // call returns.
    va_list a;
    va_start(a, m);
    call(env, CallKind::Virtual, o, nullptr, m, 'V', &a, nullptr, "CallVoidMethod");
    va_end(a);
}
void JNICALL CallVoidMethodV(JNIEnv* env, jobject o, jmethodID m, va_list a) {
    va_list copy;
    va_copy(copy, a);
    call(env, CallKind::Virtual, o, nullptr, m, 'V', &copy, nullptr, "CallVoidMethodV");
    va_end(copy);
}
void JNICALL CallVoidMethodA(JNIEnv* env, jobject o, jmethodID m, const jvalue* a) {
    call(env, CallKind::Virtual, o, nullptr, m, 'V', nullptr, a, "CallVoidMethodA");
}
void JNICALL CallNonvirtualVoidMethod(JNIEnv* env, jobject o, jclass c, jmethodID m, ...) {
    va_list a;
    va_start(a, m);
    call(env, CallKind::Nonvirtual, o, c, m, 'V', &a, nullptr, "CallNonvirtualVoidMethod");
    va_end(a);
}
void JNICALL CallNonvirtualVoidMethodV(JNIEnv* env, jobject o, jclass c, jmethodID m, va_list a) {
    va_list copy;
    va_copy(copy, a);
    call(env, CallKind::Nonvirtual, o, c, m, 'V', &copy, nullptr, "CallNonvirtualVoidMethodV");
    va_end(copy);
}
void JNICALL CallNonvirtualVoidMethodA(JNIEnv* env, jobject o, jclass c, jmethodID m, const jvalue* a) {
    call(env, CallKind::Nonvirtual, o, c, m, 'V', nullptr, a, "CallNonvirtualVoidMethodA");
}
void JNICALL CallStaticVoidMethod(JNIEnv* env, jclass c, jmethodID m, ...) {
    va_list a;
    va_start(a, m);
    call(env, CallKind::Static, nullptr, c, m, 'V', &a, nullptr, "CallStaticVoidMethod");
    va_end(a);
}
void JNICALL CallStaticVoidMethodV(JNIEnv* env, jclass c, jmethodID m, va_list a) {
    va_list copy;
    va_copy(copy, a);
    call(env, CallKind::Static, nullptr, c, m, 'V', &copy, nullptr, "CallStaticVoidMethodV");
    va_end(copy);
}
void JNICALL CallStaticVoidMethodA(JNIEnv* env, jclass c, jmethodID m, const jvalue* a) {
    call(env, CallKind::Static, nullptr, c, m, 'V', nullptr, a, "CallStaticVoidMethodA");
}

// Creates an uninitialised instance for AllocObject and for the constructors. Arrays, strings and
// class objects cannot be made this way and end the process.
Obj* allocate(Thread& t, jclass cls, const char* function) {
    ClassInfo* c = classArg(t, cls, function);
    if (c->name[0] == '[' || c->instanceKind == Kind::String || c->instanceKind == Kind::Class)
        die(std::string(function) + " of " + c->name);
    Obj* o = new Obj;
    o->cls = c;
    o->kind = c->instanceKind;
    // A throwable starts with its dotted class name as its string form, the way a Throwable with
    // no message prints.
    if (o->kind == Kind::Throwable) o->text = json::widenAscii(dottedName(c->name));
    return o;
}

jobject JNICALL AllocObject(JNIEnv* env, jclass cls) {
    Thread& t = enter(env, "AllocObject");
    return localRef(t, allocate(t, cls, "AllocObject"));
}

// Runs a constructor on a fresh object. The id must be an <init> that cls itself declares, not one
// from a superclass.
jobject construct(JNIEnv* env, jclass cls, jmethodID id, va_list* va, const jvalue* array, const char* function) {
    Thread& t = enter(env, function);
    MethodInfo* m = methodArg(id, function);
    ClassInfo* c = classArg(t, cls, function);
    if (m->name != "<init>" || m->cls != c) die(std::string(function) + ": not a constructor of " + c->name);
    // The object is allocated before the arguments are read, so a bad argument still ends the
    // process after allocation.
    Obj* o = allocate(t, cls, function);
    std::vector<jvalue> args = readArgs(t, m, va, array, function);
    invoke(t, m, o, args, false);
    // Any exception pending after the constructor gives null, even one that was pending before it.
    // Unlike call, construct does not set checkRequired.
    if (t.pending) return nullptr;
    return localRef(t, o);
}

jobject JNICALL NewObject(JNIEnv* env, jclass cls, jmethodID m, ...) {
    va_list a;
    va_start(a, m);
    jobject o = construct(env, cls, m, &a, nullptr, "NewObject");
    va_end(a);
    return o;
}
jobject JNICALL NewObjectV(JNIEnv* env, jclass cls, jmethodID m, va_list a) {
    va_list copy;
    va_copy(copy, a);
    jobject o = construct(env, cls, m, &copy, nullptr, "NewObjectV");
    va_end(copy);
    return o;
}
jobject JNICALL NewObjectA(JNIEnv* env, jclass cls, jmethodID m, const jvalue* a) {
    return construct(env, cls, m, nullptr, a, "NewObjectA");
}

// ---- strings -------------------------------------------------------------------------------

Obj* stringArg(Thread& t, jstring s, const char* function) {
    // Resolves a jstring for the string functions. A null string, or an object that is not a
    // String, ends the process.
    Obj* o = deref(t, s, function);
    if (!o) die(std::string(function) + ": null string");
    if (o->kind != Kind::String) die(std::string(function) + ": object of class " + o->cls->name + " is no String");
    return o;
}

void* pin(Thread& t, Obj* o, size_t bytes, const void* from, const char* getter) {
    // Hands out a copy of bytes from `from` through pinCopy. The Release functions later find it
    // in vm().pins by its address.
    return pinCopy(t, o, bytes, from, getter);
}

Pin unpin(Thread& t, Obj* o, const void* buffer, const char* function) {
    // Under the VM lock, a buffer is accepted only if it was handed out, not yet released, and
    // belongs to this object. The entry is removed and returned so freeCopy can dispose of it.
    std::lock_guard lock(vm().mutex);
    auto it = vm().pins.find(const_cast<void*>(buffer));
    if (it == vm().pins.end()) die(std::string(function) + ": buffer was not handed out (or was released already)");
    if (it->second.obj != o) die(std::string(function) + ": buffer belongs to another object");
    (void)t;
    Pin p = it->second;
    vm().pins.erase(it);
    return p;
}

// Encodes each UTF-16 unit on its own. The c != 0 test sends U+0000 to the two-byte form C0 80, so
// the output never holds a zero byte. é (U+00E9) gives C3 A9, € (U+20AC) gives E2 82 AC, and a
// surrogate pair becomes two three-byte sequences.
std::string modifiedUtf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c != 0 && c < 0x80) out.push_back(static_cast<char>(c));
        else if (c < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xe0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

// Decodes modified UTF-8 (and, as a JVM does, also tolerates the standard
// four-byte form); a byte that starts no valid sequence stands for itself.
std::u16string fromModifiedUtf8(const char* bytes, bool& valid) {
    std::u16string out;
    valid = true;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    // Reading stops at the first zero byte. Continuation bytes are tested left to right, so a
    // terminator in p[1] fails before p[2] is read, and nothing past the end is touched.
    while (*p) {
        const unsigned c = *p;
        if (c < 0x80) {
            out.push_back(static_cast<char16_t>(c));
            ++p;
        } else if ((c & 0xe0) == 0xc0 && (p[1] & 0xc0) == 0x80) {
            // C0 80 decodes to U+0000, so text produced by modifiedUtf8 comes back whole.
            out.push_back(static_cast<char16_t>(((c & 0x1f) << 6) | (p[1] & 0x3f)));
            p += 2;
        } else if ((c & 0xf0) == 0xe0 && (p[1] & 0xc0) == 0x80 && (p[2] & 0xc0) == 0x80) {
            out.push_back(static_cast<char16_t>(((c & 0x0f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f)));
            p += 3;
        } else {
            // Any other byte, such as a stray continuation byte or the lead of a cut-off sequence,
            // marks the text invalid and becomes a character with the byte's value.
            valid = false;
            out.push_back(static_cast<char16_t>(c));
            ++p;
        }
    }
    return out;
}

jstring JNICALL NewString(JNIEnv* env, const jchar* chars, jsize length) {
    Thread& t = enter(env, "NewString");
    if (length < 0) die("NewString: negative length");
    if (!chars && length > 0) die("NewString: null characters");
    // With length 0 the text is built from a literal empty string, so a null chars pointer is
    // never read.
    std::u16string text(length > 0 ? reinterpret_cast<const char16_t*>(chars) : u"", static_cast<size_t>(length));
    return static_cast<jstring>(localRef(t, newString(text)));
}

jsize JNICALL GetStringLength(JNIEnv* env, jstring s) {
    Thread& t = enter(env, "GetStringLength");
    // The length is in UTF-16 units, like Java's String.length().
    return static_cast<jsize>(stringArg(t, s, "GetStringLength")->text.size());
}

// Shared by GetStringChars and GetStringCritical. Both hand out a zero-terminated copy, so isCopy
// is always true and a two-character string gives a 6-byte buffer.
const jchar* getChars(JNIEnv* env, jstring s, jboolean* isCopy, const char* function) {
    Thread& t = enter(env, function);
    Obj* o = stringArg(t, s, function);
    std::u16string copy = o->text;
    copy.push_back(u'\0');  // HotSpot terminates its copy too
    if (isCopy) *isCopy = JNI_TRUE;
    return static_cast<const jchar*>(pin(t, o, copy.size() * 2, copy.data(), function));
}

const jchar* JNICALL GetStringChars(JNIEnv* env, jstring s, jboolean* isCopy) {
    return getChars(env, s, isCopy, "GetStringChars");
}
void JNICALL ReleaseStringChars(JNIEnv* env, jstring s, const jchar* chars) {
    Thread& t = enter(env, "ReleaseStringChars", true);
    // Exception-safe. The buffer must come from this same string and can be released only once.
    freeCopy(unpin(t, stringArg(t, s, "ReleaseStringChars"), chars, "ReleaseStringChars"), "ReleaseStringChars");
}
const jchar* JNICALL GetStringCritical(JNIEnv* env, jstring s, jboolean* isCopy) {
    return getChars(env, s, isCopy, "GetStringCritical");
}
void JNICALL ReleaseStringCritical(JNIEnv* env, jstring s, const jchar* chars) {
    // Same rule as ReleaseStringChars, for buffers from GetStringCritical.
    Thread& t = enter(env, "ReleaseStringCritical", true);
    freeCopy(unpin(t, stringArg(t, s, "ReleaseStringCritical"), chars, "ReleaseStringCritical"),
             "ReleaseStringCritical");
}

jstring JNICALL NewStringUTF(JNIEnv* env, const char* bytes) {
    Thread& t = enter(env, "NewStringUTF");
    // A null pointer traces a warning and returns null, without throwing or ending the process.
    if (!bytes) {
        trace("warning", ",\"text\":\"NewStringUTF with a null pointer\"");
        return nullptr;
    }
    bool valid = true;
    std::u16string text = fromModifiedUtf8(bytes, valid);
    // Malformed input still makes a string, each bad byte standing for itself, after a warning
    // that quotes the raw bytes.
    if (!valid)
        trace("warning", ",\"text\":" + q("NewStringUTF with text that is not modified UTF-8: " +
                                          std::string(bytes)));
    return static_cast<jstring>(localRef(t, newString(text)));
}

jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring s) {
    Thread& t = enter(env, "GetStringUTFLength");
    // The byte count of the modified UTF-8 form, without a terminator. "é" is 1 unit but 2 bytes,
    // and an embedded U+0000 also counts 2.
    return static_cast<jsize>(modifiedUtf8(stringArg(t, s, "GetStringUTFLength")->text).size());
}

const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy) {
    Thread& t = enter(env, "GetStringUTFChars");
    Obj* o = stringArg(t, s, "GetStringUTFChars");
    const std::string utf = modifiedUtf8(o->text);
    if (isCopy) *isCopy = JNI_TRUE;
    // The encoded text is copied together with its terminating zero, utf.size()+1 bytes.
    return static_cast<const char*>(pin(t, o, utf.size() + 1, utf.c_str(), "GetStringUTFChars"));
}

void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring s, const char* chars) {
    Thread& t = enter(env, "ReleaseStringUTFChars", true);
    freeCopy(unpin(t, stringArg(t, s, "ReleaseStringUTFChars"), chars, "ReleaseStringUTFChars"),
             "ReleaseStringUTFChars");
}

void JNICALL GetStringRegion(JNIEnv* env, jstring s, jsize start, jsize length, jchar* buffer) {
    Thread& t = enter(env, "GetStringRegion");
    Obj* o = stringArg(t, s, "GetStringRegion");
    // Bounds are in UTF-16 units. Negatives are ruled out first, so the size_t sum cannot wrap:
    // start 3 with length 2 on a 4-unit string fails. A failure leaves
    // StringIndexOutOfBoundsException pending with an empty message and copies nothing.
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > o->text.size()) {
        throwNew(t, "java/lang/StringIndexOutOfBoundsException", "");
        return;
    }
    // The buffer is required only when there is something to copy; each unit takes 2 bytes.
    if (length && !buffer) die("GetStringRegion: null buffer");
    if (length) std::memcpy(buffer, o->text.data() + start, static_cast<size_t>(length) * 2);
}

void JNICALL GetStringUTFRegion(JNIEnv* env, jstring s, jsize start, jsize length, char* buffer) {
    Thread& t = enter(env, "GetStringUTFRegion");
    Obj* o = stringArg(t, s, "GetStringUTFRegion");
    // start and length count UTF-16 units, but the buffer receives modified UTF-8 plus a zero
    // byte. The region "éa" writes C3 A9 61 00, four bytes for a length of 2.
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > o->text.size()) {
        throwNew(t, "java/lang/StringIndexOutOfBoundsException", "");
        return;
    }
    // Unlike GetStringRegion, a null buffer ends the process even for length 0, since the
    // terminator is always written.
    if (!buffer) die("GetStringUTFRegion: null buffer");
    const std::string utf = modifiedUtf8(o->text.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
    std::memcpy(buffer, utf.c_str(), utf.size() + 1);
}

// ---- arrays ----------------------------------------------------------------------------------

Obj* arrayArg(Thread& t, jarray a, const char* function) {
    Obj* o = deref(t, a, function);
    if (!o) die(std::string(function) + ": null array");
    if (o->kind != Kind::ObjectArray && o->kind != Kind::PrimitiveArray)
        die(std::string(function) + ": object of class " + o->cls->name + " is no array");
    return o;
}

// A type of zero accepts a primitive array of any element type; the critical functions rely on
// this.
Obj* primitiveArrayArg(Thread& t, jarray a, char type, const char* function) {
    Obj* o = arrayArg(t, a, function);
    if (o->kind != Kind::PrimitiveArray || (type && o->elementType != type))
        die(std::string(function) + " on an array of class " + o->cls->name);
    return o;
}

jsize JNICALL GetArrayLength(JNIEnv* env, jarray a) {
    Thread& t = enter(env, "GetArrayLength");
    Obj* o = arrayArg(t, a, "GetArrayLength");
    return static_cast<jsize>(o->kind == Kind::ObjectArray ? o->elements.size()
                                                           : o->data.size() / primitiveSize(o->elementType));
}

jobjectArray JNICALL NewObjectArray(JNIEnv* env, jsize length, jclass elementClass, jobject initial) {
    Thread& t = enter(env, "NewObjectArray");
    ClassInfo* e = classArg(t, elementClass, "NewObjectArray");
    // initial is resolved before the length check, so a bad handle ends the process even when the
    // length is negative.
    Obj* init = deref(t, initial, "NewObjectArray");
    if (length < 0) {
        throwNew(t, "java/lang/NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    if (!isInstance(init, e)) die("NewObjectArray: initial element of class " + init->cls->name + " for " + e->name);
    ClassInfo* arrayClass = findClass(e->name[0] == '[' ? "[" + e->name : "[L" + e->name + ";");
    if (!arrayClass) die("NewObjectArray: no array class for " + e->name);
    Obj* o = newObjectArray(arrayClass, static_cast<size_t>(length));
    // Every slot holds the same initial object.
    for (Obj*& el : o->elements) el = init;
    return static_cast<jobjectArray>(localRef(t, o));
}

Obj* objectArrayArg(Thread& t, jobjectArray a, const char* function) {
    Obj* o = arrayArg(t, a, function);
    if (o->kind != Kind::ObjectArray) die(std::string(function) + " on a primitive array");
    return o;
}

jobject JNICALL GetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize index) {
    Thread& t = enter(env, "GetObjectArrayElement");
    Obj* o = objectArrayArg(t, a, "GetObjectArrayElement");
    // An index out of range leaves ArrayIndexOutOfBoundsException pending, with a message such as
    // "Index 5 out of bounds for length 3".
    if (index < 0 || static_cast<size_t>(index) >= o->elements.size()) {
        throwNew(t, "java/lang/ArrayIndexOutOfBoundsException",
                 "Index " + std::to_string(index) + " out of bounds for length " + std::to_string(o->elements.size()));
        return nullptr;
    }
    return localRef(t, o->elements[static_cast<size_t>(index)]);
}

void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize index, jobject value) {
    Thread& t = enter(env, "SetObjectArrayElement");
    Obj* o = objectArrayArg(t, a, "SetObjectArrayElement");
    Obj* v = deref(t, value, "SetObjectArrayElement");
    if (index < 0 || static_cast<size_t>(index) >= o->elements.size()) {
        throwNew(t, "java/lang/ArrayIndexOutOfBoundsException",
                 "Index " + std::to_string(index) + " out of bounds for length " + std::to_string(o->elements.size()));
        return;
    }
    const std::string& n = o->cls->name;
    // The element type is the array class name minus its leading [, so [Ljava/lang/String; gives
    // Ljava/lang/String;, which typeClass maps to java/lang/String. A value of the wrong type
    // throws ArrayStoreException naming its dotted class.
    if (!isInstance(v, typeClass(n.substr(1)))) {
        throwNew(t, "java/lang/ArrayStoreException", dottedName(v->cls->name));
        return;
    }
    // The slot stores the raw Obj*, not the handle the caller passed.
    o->elements[static_cast<size_t>(index)] = v;
}

// Type is the descriptor letter, such as 'I'. A negative length throws NegativeArraySizeException
// with the length as its message, for example "-1".
template <char Type>
jarray newArray(JNIEnv* env, jsize length, const char* function) {
    Thread& t = enter(env, function);
    if (length < 0) {
        throwNew(t, "java/lang/NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    return static_cast<jarray>(localRef(t, newPrimitiveArray(Type, static_cast<size_t>(length))));
}

// Hands out a copy of the array's bytes, never the array's own storage. isCopy is therefore always
// true, and changes reach the array only through a Release call.
template <char Type, typename T>
T* getElements(JNIEnv* env, jarray a, jboolean* isCopy, const char* function) {
    Thread& t = enter(env, function);
    Obj* o = primitiveArrayArg(t, a, Type, function);
    if (isCopy) *isCopy = JNI_TRUE;
    return static_cast<T*>(pin(t, o, o->data.size(), o->data.data(), function));
}

// Handles the three JNI release modes. 0 copies back and frees, JNI_COMMIT copies back and keeps
// the buffer, and JNI_ABORT frees without copying; any other mode ends the process.
void releaseElements(JNIEnv* env, jarray a, void* elements, jint mode, char type, const char* function) {
    Thread& t = enter(env, function, true);
    Obj* o = primitiveArrayArg(t, a, type, function);
    if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT)
        die(std::string(function) + ": unknown release mode " + std::to_string(mode));
    // The lock is held to the end, across the pin lookup, the copy-back, the trace and the erase.
    std::lock_guard lock(vm().mutex);
    auto it = vm().pins.find(elements);
    // The buffer must be an unreleased pin of this same array.
    if (it == vm().pins.end() || it->second.obj != o)
        die(std::string(function) + ": buffer was not handed out for this array (or was released already)");
    // checkGuards inspects the pin before anything is copied back into the array.
    checkGuards(it->second, function);
    // An empty array has nothing to copy, so its data pointer is never used.
    if (mode != JNI_ABORT && !o->data.empty()) std::memcpy(o->data.data(), elements, o->data.size());
    trace("release", ",\"function\":" + q(function) + ",\"mode\":" +
                         q(mode == 0 ? "0" : mode == JNI_COMMIT ? "JNI_COMMIT" : "JNI_ABORT") + ",\"array\":" +
                         objectJson(o));
    // Only modes 0 and JNI_ABORT free the copy and erase its entry. After JNI_COMMIT the buffer
    // stays valid and still has to be released.
    if (mode != JNI_COMMIT) {
        freeCopy(it->second, function);
        vm().pins.erase(it);
    }
}

// start and length count elements of T, and the element count is the byte size divided by
// sizeof(T). Negatives are ruled out before the size_t sum: start 2 with length 3 on a 4-element
// array throws "Array region 2..5 out of bounds".
template <char Type, typename T>
void getRegion(JNIEnv* env, jarray a, jsize start, jsize length, T* buffer, const char* function) {
    Thread& t = enter(env, function);
    Obj* o = primitiveArrayArg(t, a, Type, function);
    const size_t count = o->data.size() / sizeof(T);
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > count) {
        throwNew(t, "java/lang/ArrayIndexOutOfBoundsException", "Array region " + std::to_string(start) + ".." +
                                                                     std::to_string(start + length) + " out of bounds");
        return;
    }
    if (length && !buffer) die(std::string(function) + ": null buffer");
    // The offset and size are in bytes, start times sizeof(T) and length times sizeof(T).
    if (length) std::memcpy(buffer, o->data.data() + start * sizeof(T), static_cast<size_t>(length) * sizeof(T));
}

// The mirror of getRegion, copying from buffer into the array's bytes under the same bounds and
// null-buffer rules.
template <char Type, typename T>
void setRegion(JNIEnv* env, jarray a, jsize start, jsize length, const T* buffer, const char* function) {
    Thread& t = enter(env, function);
    Obj* o = primitiveArrayArg(t, a, Type, function);
    const size_t count = o->data.size() / sizeof(T);
    if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > count) {
        throwNew(t, "java/lang/ArrayIndexOutOfBoundsException", "Array region " + std::to_string(start) + ".." +
                                                                     std::to_string(start + length) + " out of bounds");
        return;
    }
    if (length && !buffer) die(std::string(function) + ": null buffer");
    if (length) std::memcpy(o->data.data() + start * sizeof(T), buffer, static_cast<size_t>(length) * sizeof(T));
}

// Expands the five array functions for one primitive type. Letter makes primitiveArrayArg reject
// arrays of any other element type, so GetIntArrayElements on a long array ends the process.
#define CVL_ARRAYS(Name, T, Letter)                                                                               \
    T##Array JNICALL New##Name##Array(JNIEnv* env, jsize length) {                                                \
        return static_cast<T##Array>(newArray<Letter>(env, length, "New" #Name "Array"));                         \
    }                                                                                                             \
    T* JNICALL Get##Name##ArrayElements(JNIEnv* env, T##Array a, jboolean* isCopy) {                              \
        return getElements<Letter, T>(env, a, isCopy, "Get" #Name "ArrayElements");                               \
    }                                                                                                             \
    void JNICALL Release##Name##ArrayElements(JNIEnv* env, T##Array a, T* elements, jint mode) {                  \
        releaseElements(env, a, elements, mode, Letter, "Release" #Name "ArrayElements");                         \
    }                                                                                                             \
    void JNICALL Get##Name##ArrayRegion(JNIEnv* env, T##Array a, jsize start, jsize length, T* buffer) {          \
        getRegion<Letter, T>(env, a, start, length, buffer, "Get" #Name "ArrayRegion");                           \
    }                                                                                                             \
    void JNICALL Set##Name##ArrayRegion(JNIEnv* env, T##Array a, jsize start, jsize length, const T* buffer) {    \
        setRegion<Letter, T>(env, a, start, length, buffer, "Set" #Name "ArrayRegion");                           \
    }

// Float and Double arrays are not expanded, so their slots keep the process-ending entries.
CVL_ARRAYS(Boolean, jboolean, 'Z')
CVL_ARRAYS(Byte, jbyte, 'B')
CVL_ARRAYS(Char, jchar, 'C')
CVL_ARRAYS(Short, jshort, 'S')
CVL_ARRAYS(Int, jint, 'I')
CVL_ARRAYS(Long, jlong, 'J')

void* JNICALL GetPrimitiveArrayCritical(JNIEnv* env, jarray a, jboolean* isCopy) {
    Thread& t = enter(env, "GetPrimitiveArrayCritical");
    // Type 0 accepts any primitive array. The buffer is a pinned copy, as with the
    // Get*ArrayElements functions.
    Obj* o = primitiveArrayArg(t, a, 0, "GetPrimitiveArrayCritical");
    if (isCopy) *isCopy = JNI_TRUE;
    return pin(t, o, o->data.size(), o->data.data(), "GetPrimitiveArrayCritical");
}

void JNICALL ReleasePrimitiveArrayCritical(JNIEnv* env, jarray a, void* elements, jint mode) {
    // threadOf is used rather than enter, so the call is recorded only once, inside
    // releaseElements. The array's own element type is passed on, so the type check there always
    // agrees.
    Thread& t = threadOf(env, "ReleasePrimitiveArrayCritical");
    Obj* o = primitiveArrayArg(t, a, 0, "ReleasePrimitiveArrayCritical");
    releaseElements(env, a, elements, mode, o->elementType, "ReleasePrimitiveArrayCritical");
}

// ---- natives ------------------------------------------------------------------------------

// A type descriptor as Java writes it ("int", "java.lang.String[]").
std::string externalType(const std::string& d) {
    // Expects a well-formed descriptor. An object type drops its L and ;, and each [ adds "[]", so
    // [Ljava/lang/String; gives java.lang.String[].
    switch (d[0]) {
        case 'Z': return "boolean";
        case 'B': return "byte";
        case 'C': return "char";
        case 'S': return "short";
        case 'I': return "int";
        case 'J': return "long";
        case 'F': return "float";
        case 'D': return "double";
        case 'V': return "void";
        case '[': return externalType(d.substr(1)) + "[]";
        default: return dottedName(d.substr(1, d.size() - 2));
    }
}

// "int pkg.Class.name(java.lang.String, int)", or the raw text when the signature is malformed.
std::string externalMethod(ClassInfo* c, const std::string& name, const std::string& signature) {
    // For signature (Ljava/lang/String;I)V, name f and class p/C the text is "void
    // p.C.f(java.lang.String, int)". A signature parseSignature rejects is printed raw after the
    // dotted class and method name.
    std::vector<std::string> params;
    std::string result;
    if (!parseSignature(signature, params, result)) return dottedName(c->name) + "." + name + signature;
    std::string out = externalType(result) + " " + dottedName(c->name) + "." + name + "(";
    for (size_t i = 0; i < params.size(); ++i) out += (i ? ", " : "") + externalType(params[i]);
    return out + ")";
}

// Binds each record to a native method that cls itself declares; only c->methods is searched.
jint JNICALL RegisterNatives(JNIEnv* env, jclass cls, const JNINativeMethod* methods, jint count) {
    Thread& t = enter(env, "RegisterNatives");
    ClassInfo* c = classArg(t, cls, "RegisterNatives");
    // A null table is allowed when count is zero or negative, because the loop then never runs.
    if (count > 0 && !methods) die("RegisterNatives: null method table");
    std::string list = "[";
    jint result = JNI_OK;
    std::string failed;
    for (jint i = 0; i < count; ++i) {
        const JNINativeMethod& r = methods[i];
        // Every record is checked for a null name or signature, including those after a failure.
        if (!r.name || !r.signature) die("RegisterNatives: record " + std::to_string(i) + " has a null name or signature");
        if (i) list += ",";
        // The trace lists every record, those after a failure included.
        list += "[" + q(r.name) + "," + q(r.signature) + "]";
        // After the first failure, later records are listed but not bound. Records bound before
        // the failure stay bound.
        if (result != JNI_OK) continue;  // the JVM stops at the first bad record
        MethodInfo* m = nullptr;
        // If more than one method matches the name and signature, the last one wins.
        for (auto& candidate : c->methods)
            if (candidate->name == r.name && candidate->signature == r.signature) m = candidate.get();
        // A missing method and a non-native match both throw NoSuchMethodError and make the result
        // JNI_ERR. A non-native match gives a message like "Method 'void p.C.f()' is not declared
        // as native".
        if (!m || !m->isNative) {
            // HotSpot's messages for both cases.
            failed = r.name;
            throwNew(t, "java/lang/NoSuchMethodError",
                     "Method '" + externalMethod(c, r.name, r.signature) + "' " +
                         (m ? "is not declared as native" : "name or signature does not match"));
            result = JNI_ERR;
            continue;
        }
        // Registering the same method again overwrites the earlier pointer.
        m->registered = r.fnPtr;
    }
    list += "]";
    // The trace names the first rejected method, if there was one.
    trace("registerNatives", ",\"class\":" + q(c->name) + ",\"count\":" + std::to_string(count) +
                                 ",\"methods\":" + list + ",\"result\":" + std::to_string(result) +
                                 (failed.empty() ? "" : ",\"rejected\":" + q(failed)));
    return result;
}

jint JNICALL UnregisterNatives(JNIEnv* env, jclass cls) {
    Thread& t = enter(env, "UnregisterNatives");
    ClassInfo* c = classArg(t, cls, "UnregisterNatives");
    // Clears the binding of every method cls declares, native or not; methods of other classes
    // keep theirs.
    for (auto& m : c->methods) m->registered = nullptr;
    trace("unregisterNatives", ",\"class\":" + q(c->name));
    return JNI_OK;
}

// Every slot first gets its process-ending entry, then the implemented functions overwrite their
// own. Any slot not assigned below still ends the process naming itself.
JNINativeInterface_ makeTable() {
    JNINativeInterface_ t{};
    fillUnimplemented(reinterpret_cast<void**>(&t), std::make_index_sequence<kSlots>{});
    t.GetVersion = GetVersion;
    t.FindClass = FindClass;
    t.FromReflectedMethod = FromReflectedMethod;
    t.ToReflectedMethod = ToReflectedMethod;
    t.GetSuperclass = GetSuperclass;
    t.IsAssignableFrom = IsAssignableFrom;
    t.Throw = Throw;
    t.ThrowNew = ThrowNew;
    t.ExceptionOccurred = ExceptionOccurred;
    t.ExceptionDescribe = ExceptionDescribe;
    t.ExceptionClear = ExceptionClear;
    t.FatalError = FatalError;
    t.PushLocalFrame = PushLocalFrame;
    t.PopLocalFrame = PopLocalFrame;
    t.NewGlobalRef = NewGlobalRef;
    t.DeleteGlobalRef = DeleteGlobalRef;
    t.DeleteLocalRef = DeleteLocalRef;
    t.IsSameObject = IsSameObject;
    t.NewLocalRef = NewLocalRef;
    t.EnsureLocalCapacity = EnsureLocalCapacity;
    t.AllocObject = AllocObject;
    t.NewObject = NewObject;
    t.NewObjectV = NewObjectV;
    t.NewObjectA = NewObjectA;
    t.GetObjectClass = GetObjectClass;
    t.IsInstanceOf = IsInstanceOf;
    t.GetMethodID = GetMethodID;
// Sets the nine call slots for one result type, Void included.
#define CVL_SET_CALLS(Name)                                  \
    t.Call##Name##Method = Call##Name##Method;               \
    t.Call##Name##MethodV = Call##Name##MethodV;             \
    t.Call##Name##MethodA = Call##Name##MethodA;             \
    t.CallNonvirtual##Name##Method = CallNonvirtual##Name##Method;   \
    t.CallNonvirtual##Name##MethodV = CallNonvirtual##Name##MethodV; \
    t.CallNonvirtual##Name##MethodA = CallNonvirtual##Name##MethodA; \
    t.CallStatic##Name##Method = CallStatic##Name##Method;   \
    t.CallStatic##Name##MethodV = CallStatic##Name##MethodV; \
    t.CallStatic##Name##MethodA = CallStatic##Name##MethodA;
    CVL_SET_CALLS(Object)
    CVL_SET_CALLS(Boolean)
    CVL_SET_CALLS(Byte)
    CVL_SET_CALLS(Char)
    CVL_SET_CALLS(Short)
    CVL_SET_CALLS(Int)
    CVL_SET_CALLS(Long)
    CVL_SET_CALLS(Void)
    t.GetFieldID = GetFieldID;
    t.GetStaticMethodID = GetStaticMethodID;
    t.GetStaticFieldID = GetStaticFieldID;
    t.GetStaticObjectField = GetStaticObjectField;
    t.SetStaticObjectField = SetStaticObjectField;
    t.NewString = NewString;
    t.GetStringLength = GetStringLength;
    t.GetStringChars = GetStringChars;
    t.ReleaseStringChars = ReleaseStringChars;
    t.NewStringUTF = NewStringUTF;
    t.GetStringUTFLength = GetStringUTFLength;
    t.GetStringUTFChars = GetStringUTFChars;
    t.ReleaseStringUTFChars = ReleaseStringUTFChars;
    t.GetArrayLength = GetArrayLength;
    t.NewObjectArray = NewObjectArray;
    t.GetObjectArrayElement = GetObjectArrayElement;
    t.SetObjectArrayElement = SetObjectArrayElement;
// Sets the five array slots for one primitive type.
#define CVL_SET_ARRAYS(Name)                                            \
    t.New##Name##Array = New##Name##Array;                              \
    t.Get##Name##ArrayElements = Get##Name##ArrayElements;              \
    t.Release##Name##ArrayElements = Release##Name##ArrayElements;      \
    t.Get##Name##ArrayRegion = Get##Name##ArrayRegion;                  \
    t.Set##Name##ArrayRegion = Set##Name##ArrayRegion;
    CVL_SET_ARRAYS(Boolean)
    CVL_SET_ARRAYS(Byte)
    CVL_SET_ARRAYS(Char)
    CVL_SET_ARRAYS(Short)
    CVL_SET_ARRAYS(Int)
    CVL_SET_ARRAYS(Long)
    t.RegisterNatives = RegisterNatives;
    t.UnregisterNatives = UnregisterNatives;
    t.MonitorEnter = MonitorEnter;
    t.MonitorExit = MonitorExit;
    t.GetJavaVM = GetJavaVM;
    t.GetStringRegion = GetStringRegion;
    t.GetStringUTFRegion = GetStringUTFRegion;
    t.GetPrimitiveArrayCritical = GetPrimitiveArrayCritical;
    t.ReleasePrimitiveArrayCritical = ReleasePrimitiveArrayCritical;
    t.GetStringCritical = GetStringCritical;
    t.ReleaseStringCritical = ReleaseStringCritical;
    t.NewWeakGlobalRef = NewWeakGlobalRef;
    t.DeleteWeakGlobalRef = DeleteWeakGlobalRef;
    t.ExceptionCheck = ExceptionCheck;
    t.GetObjectRefType = GetObjectRefType;
    return t;
}

}  // namespace

// The table is built once, on the first call, through the thread-safe initialisation of a
// function-local static. It lives for the rest of the program.
const JNINativeInterface_* envTable() {
    static const JNINativeInterface_ table = makeTable();
    return &table;
}

}  // namespace jrekit
