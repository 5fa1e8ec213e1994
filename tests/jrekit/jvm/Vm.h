// The stand-in Java runtime's model: objects, references, classes with their
// method and field declarations, threads attached to the VM, and the process-wide
// state of the one VM a process may create.
#pragma once

#include <windows.h>

#include <jni.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Json.h"

namespace jrekit {

struct ClassInfo;
struct MethodInfo;
struct FieldInfo;
struct Thread;
struct Steps;

// Ends the process at once with a message naming what went wrong (standard
// error, the trace, exit code 97). Used for everything the stand-in does not
// support and for calls a JVM would crash on or reject with -Xcheck:jni.
[[noreturn]] void die(const std::string& what);

// ---- objects -------------------------------------------------------------

enum class Kind { Plain, String, Class, Throwable, ObjectArray, PrimitiveArray, Integer, Method, Peer };

struct Obj {
    ClassInfo* cls = nullptr;
    Kind kind = Kind::Plain;
    std::u16string text;               // String: the characters; Throwable: its string form
    ClassInfo* classValue = nullptr;   // Class objects
    std::vector<Obj*> elements;        // object arrays; constructor arguments of plain objects
    char elementType = 0;              // primitive arrays: Z B C S I J F D
    std::vector<uint8_t> data;         // primitive arrays: the elements' bytes
    int64_t number = 0;                // Integer, Peer
    MethodInfo* method = nullptr;      // reflected methods
    std::vector<jvalue> ctorValues;    // plain objects: primitive constructor arguments
};

Obj* newString(const std::u16string& text);
Obj* newThrowable(const std::string& className, const std::u16string& stringForm);
Obj* newObjectArray(ClassInfo* arrayClass, size_t length);
Obj* newPrimitiveArray(char type, size_t length);
Obj* newInteger(int32_t value);
size_t primitiveSize(char type);
bool isInstance(Obj* obj, ClassInfo* cls);
std::u16string stringForm(Obj* obj);  // what toString gives

// ---- references ------------------------------------------------------------

enum class RefKind { Local, Global, WeakGlobal };

struct Ref {
    uint32_t magic = 0x4a524546;  // "JREF"
    Obj* obj = nullptr;
    RefKind kind = RefKind::Local;
    bool live = true;
    Thread* owner = nullptr;  // local references: the thread whose frame holds it
    size_t frame = 0;         // local references: the index of that frame
};

// The object a reference names; null for a null reference. Dies on a deleted,
// stale (frame popped) or foreign local reference, or on something that is no
// reference at all.
Obj* deref(Thread& t, jobject ref, const char* function);
// A new local reference in the thread's current frame (null for null).
jobject localRef(Thread& t, Obj* obj);
jobject globalRef(Obj* obj, RefKind kind);

// ---- classes -------------------------------------------------------------

// A native method's function pointer is registered by RegisterNatives.
using Builtin = std::function<jvalue(Thread&, Obj* self, const std::vector<jvalue>& args)>;

struct MethodInfo {
    ClassInfo* cls = nullptr;
    std::string name, signature;
    bool isStatic = false;
    bool isNative = false;
    void* registered = nullptr;  // native function registered by RegisterNatives
    Builtin builtin;             // library behaviour (toString, intValue, constructors)
    std::vector<std::string> params;  // parameter type descriptors
    std::string result;               // result type descriptor
    uint32_t magic = 0x4a4d4944;      // "JMID"
};

struct FieldInfo {
    ClassInfo* cls = nullptr;
    std::string name, signature;
    bool isStatic = false;
    jvalue value{};  // static fields; objects are Obj*
    uint32_t magic = 0x4a464944;  // "JFID"
};

struct ClassInfo {
    std::string name;         // slash form, or a descriptor for array classes
    std::string superName;    // empty for java/lang/Object
    bool application = false; // exists only while a script is on the class path
    bool present = true;      // false: dropped by a script
    Kind instanceKind = Kind::Plain;
    std::vector<std::unique_ptr<MethodInfo>> methods;
    std::vector<std::unique_ptr<FieldInfo>> fields;
    Obj* classObject = nullptr;
    // Static initialisation (a script's "static CLASS" block runs inside the
    // first FindClass): not yet, running, done, or failed for good.
    enum class Init { None, Running, Done, Failed } init = Init::None;
};

// Finds a class that exists (null otherwise); array descriptors are made on demand.
ClassInfo* findClass(const std::string& name);
// Any declared class, also one that does not exist (for scripts).
ClassInfo* declaredClass(const std::string& name);
ClassInfo* superclassOf(ClassInfo* cls);
bool isSubclass(ClassInfo* cls, ClassInfo* of);
// Finds a method declared in cls or a superclass.
MethodInfo* findMethod(ClassInfo* cls, const std::string& name, const std::string& signature);
FieldInfo* findField(ClassInfo* cls, const std::string& name, const std::string& signature);
bool validMethod(const void* id);
bool validField(const void* id);
// Splits "(I[Ljava/lang/String;)Z" into parameter and result descriptors; false when malformed.
bool parseSignature(const std::string& signature, std::vector<std::string>& params, std::string& result);
std::string dottedName(const std::string& slashName);
// The package of the native classes, with a trailing slash.
extern const char* const kNativePackage;
// Adds a method declaration to a class (scripts alter native declarations).
MethodInfo* declareMethod(ClassInfo* cls, const std::string& name, const std::string& signature, bool isStatic,
                          bool isNative);
// Declares every class of the runtime and of the application (called once).
void declareClasses();
// All declared classes, for scripts that look up simple names.
std::vector<ClassInfo*> allClasses();

// ---- threads ---------------------------------------------------------------

struct EnvBlock {
    JNIEnv env;  // first member: a JNIEnv* is an EnvBlock*
    Thread* thread;
};

// A copy handed out by GetStringChars, Get<Type>ArrayElements and friends.
// The copy sits between guard bytes, as in HotSpot with -Xcheck:jni; writing
// outside it is found when the copy is released (or found unreleased).
struct Pin {
    Obj* obj = nullptr;
    void* buffer = nullptr;  // what the caller got; the guards lie before and after it
    size_t size = 0;         // bytes between the guards
    const char* getter = nullptr;
    std::string native;      // the native that took the copy ("" outside one)
    size_t frameDepth = 0;
    Thread* thread = nullptr;
};

// Hands out a guarded copy of bytes (registered as a pin of obj).
void* pinCopy(Thread& t, Obj* obj, size_t bytes, const void* from, const char* getter);
// Ends the process when a guard byte around the copy was overwritten.
void checkGuards(const Pin& p, const char* function);
// Frees a copy made by pinCopy (after checking its guards).
void freeCopy(const Pin& p, const char* function);

// The local references a frame allows before a warning, unless
// EnsureLocalCapacity or PushLocalFrame asked for more (as HotSpot's
// -Xcheck:jni, which counts the live references of the current frame).
constexpr size_t kLocalCapacity = 16;

struct Frame {
    std::vector<Ref*> refs;
    bool pushed = false;  // made by PushLocalFrame (only those may be popped by PopLocalFrame)
    size_t live = 0;      // local references of this frame not yet deleted
    size_t capacity = kLocalCapacity;
    bool warned = false;  // the capacity warning is given once per frame
};

struct Thread {
    std::string name;
    bool daemon = false;
    bool attached = false;
    EnvBlock block{};
    std::vector<Frame> frames;  // local reference frames; frames[0] is the base
    Obj* pending = nullptr;                 // the pending exception
    int javaDepth = 0;                      // Java or native frames of this thread on the stack
    DWORD id = 0;
    // After a Call<Type>Method the caller must check for an exception before
    // its next JNI call (ExceptionCheck, ExceptionOccurred or ExceptionClear):
    // the name of that Call function until then.
    const char* checkRequired = nullptr;
    const char* lastFunction = nullptr;     // the JNI function running (for warnings)
    std::vector<MethodInfo*> natives;       // natives running on this thread, innermost last
};

// "Class.method" of the innermost native running on t, or "" outside one.
std::string currentNative(const Thread& t);

Thread* currentThread();  // null when the calling thread is not attached
// Attaches the calling thread (or returns it when it already is).
Thread* attachThread(const std::string& name, bool daemon);
void detachThread(Thread* t);
Thread& threadOf(JNIEnv* env, const char* function);  // dies when env is not the calling thread's
void pushFrame(Thread& t, bool pushed = false);
// Pops the current frame; its references become stale.
void popFrame(Thread& t);
// Makes a Java exception pending on t.
void throwNew(Thread& t, const std::string& className, const std::string& message);

// ---- the VM ----------------------------------------------------------------

struct VmState {
    std::recursive_mutex mutex;
    bool created = false;
    bool destroyed = false;
    bool canCreate = true;  // false once a VM was created (a JVM cannot be created again)
    Thread* destroyer = nullptr;  // the thread that called DestroyJavaVM
    JavaVM vm{};
    std::vector<std::string> classPath;
    std::map<void*, Pin> pins;
    std::vector<HANDLE> userThreads;  // non-daemon script threads
    std::vector<Thread*> threads;
    HANDLE detached = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // set whenever a thread detaches
};
VmState& vm();
const JNINativeInterface_* envTable();
const JNIInvokeInterface_* invokeTable();

// Calls a method: natives through their registered pointer in a new local
// frame, built-in library methods, and the script's methods. Object values in
// args and in the result are Obj*. A pending exception afterwards is the
// method's exception. fromJni: called through a JNIEnv Call function (traced).
jvalue invoke(Thread& t, MethodInfo* m, Obj* self, const std::vector<jvalue>& args, bool fromJni);

// ---- values as JSON ----------------------------------------------------------

// The JSON form of a value of the given type descriptor (objects are Obj*).
std::string valueJson(const std::string& type, const jvalue& v);
std::string objectJson(Obj* obj);
// A script's JSON argument turned into a value of the given type; false with error set when it does not fit.
bool valueFromJson(const json::Value& j, const std::string& type, jvalue& out, std::string& error);

// ---- trace -------------------------------------------------------------------

// Writes one line {"ev":event,"thread":...,<fields>} to the trace; fields is
// either empty or a text starting with ',' of further "name":value pairs.
void trace(const char* event, const std::string& fields = {});

// ---- scripts -------------------------------------------------------------------

// Reads the scripts among the class path entries (applied to the declarations).
void loadScripts(const std::vector<std::string>& classPath);
bool scriptsPresent();
// The steps a script gives a Java method (by method name), or null.
const Steps* scriptBody(const std::string& methodName);
// Runs steps on thread t; returns the value of a "return" step (for boolean methods).
jvalue runSteps(Thread& t, const Steps& steps, const std::string& resultType);
void shutdownWindows();
// Records a mark (the "mark" step; "DestroyJavaVM" when DestroyJavaVM is called)
// and wakes the threads that wait for it.
void setMark(const std::u16string& text);
// The handle of a window the script showed with that title, or 0.
int64_t scriptWindow(const std::u16string& title);
// The number a "keep NAME" step kept from a native's result; false when no
// step kept one under that name.
bool keptNumber(const std::string& name, int64_t& value);
// The steps of a script's "static CLASS" block (the class's static
// initialiser), or null.
const Steps* staticInitialiser(const ClassInfo* cls);

}  // namespace jrekit
