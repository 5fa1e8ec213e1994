// Objects, references, threads, method dispatch, the trace and the JSON form
// of Java values.
#include "Vm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace jrekit {

// A function-local static, so the single VmState is built on the first call and every caller
// shares its mutex, pins, thread list and flags; C++ makes that first construction thread-safe.
VmState& vm() {
    static VmState state;
    return state;
}

// ---- trace -------------------------------------------------------------------

namespace {

// Returns the path named by the CVL_JREKIT_TRACE environment variable when it is set and fits in
// the 32768-character buffer; otherwise it returns "jrekit.trace" in the directory of the module
// that holds this code.
std::wstring traceFile() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"CVL_JREKIT_TRACE", path.data(), static_cast<DWORD>(path.size()));
    // GetEnvironmentVariableW returns 0 when the variable is unset and the needed size when the
    // buffer is too small, so only a count below the buffer size means the value was copied; both
    // other cases fall through to the module directory.
    if (n > 0 && n < path.size()) {
        path.resize(n);
        return path;
    }
    HMODULE self = nullptr;
    // Passing the address of this function with FROM_ADDRESS finds the module containing this code
    // rather than the host executable; UNCHANGED_REFCOUNT means no FreeLibrary is owed afterwards.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&traceFile), &self);
    path.assign(32768, L'\0');
    path.resize(GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size())));
    // Keeps the directory with its trailing separator: "C:\x\jvm.dll" becomes "C:\x\", and the
    // result is "C:\x\jrekit.trace". With no separator, npos + 1 wraps to 0 and the bare file name
    // is left.
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + L"jrekit.trace";
}

void appendLine(const std::string& line) {
    // The path is computed once, on the first trace line. The file is reopened for each line with
    // FILE_APPEND_DATA, so every write lands at the current end even when other processes append
    // too. If the open fails, the line is dropped without notice.
    static const std::wstring file = traceFile();
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
}

}  // namespace

// Builds and writes the line under the VM mutex, which keeps lines from one process whole and in
// order. The mutex is recursive, so callers that already hold it may trace, as the leak check in
// callNative does. For example, trace("blocked", ",\"function\":\"F\"") writes
// {"ev":"blocked","thread":"main","pid":N,"function":"F"}.
void trace(const char* event, const std::string& fields) {
    std::lock_guard lock(vm().mutex);
    Thread* t = currentThread();
    std::string line = "{\"ev\":\"";
    line += event;
    line += "\",\"thread\":";
    // A calling thread that is not attached has no Thread, so its name is written as JSON null.
    line += t ? json::quoteAscii(t->name) : "null";
    line += ",\"pid\":" + std::to_string(GetCurrentProcessId());
    line += fields;
    line += "}\n";
    appendLine(line);
}

// The message goes to standard error and the debugger output before the trace, so it still appears
// when the trace file cannot be opened. TerminateProcess ends the process with code 97 without
// running exit handlers. The endless sleep keeps the function from ever returning, as [[noreturn]]
// requires.
[[noreturn]] void die(const std::string& what) {
    const std::string text = "jrekit: unsupported or invalid use of the runtime: " + what + "\n";
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    OutputDebugStringA(text.c_str());
    trace("fatal", ",\"text\":" + json::quoteAscii(what));
    TerminateProcess(GetCurrentProcess(), 97);
    for (;;) Sleep(INFINITE);
}

// ---- objects -------------------------------------------------------------------

namespace {
// Uses declaredClass rather than findClass, so a library class still resolves when a script has
// marked it absent. A class that was never declared is fatal.
ClassInfo* libraryClass(const char* name) {
    ClassInfo* cls = declaredClass(name);
    if (!cls) die(std::string("library class missing: ") + name);
    return cls;
}
}  // namespace

Obj* newString(const std::u16string& text) {
    // Objects are allocated with new, and nothing in this file deletes them.
    Obj* o = new Obj;
    o->cls = libraryClass("java/lang/String");
    o->kind = Kind::String;
    o->text = text;
    return o;
}

Obj* newThrowable(const std::string& className, const std::u16string& stringForm) {
    Obj* o = new Obj;
    o->cls = libraryClass(className.c_str());
    o->kind = Kind::Throwable;
    o->text = stringForm;
    return o;
}

// Every element starts null. The array class is taken as given, so the caller supplies the
// matching "[L...;" class.
Obj* newObjectArray(ClassInfo* arrayClass, size_t length) {
    Obj* o = new Obj;
    o->cls = arrayClass;
    o->kind = Kind::ObjectArray;
    o->elements.assign(length, nullptr);
    return o;
}

// Bytes per element for a JNI type letter; for example, 'J' gives 8. Any other letter dies, and
// since die never returns, no value follows the default case.
size_t primitiveSize(char type) {
    switch (type) {
        case 'Z': case 'B': return 1;
        case 'C': case 'S': return 2;
        case 'I': case 'F': return 4;
        case 'J': case 'D': return 8;
        default: die(std::string("not a primitive type: ") + type);
    }
}

// The class is looked up by its descriptor, such as "[I". The byte store is zero-filled with
// length times element size: an int array of length 3 gets 12 bytes.
Obj* newPrimitiveArray(char type, size_t length) {
    Obj* o = new Obj;
    o->cls = findClass(std::string("[") + type);
    o->kind = Kind::PrimitiveArray;
    o->elementType = type;
    o->data.assign(length * primitiveSize(type), 0);
    return o;
}

Obj* newInteger(int32_t value) {
    Obj* o = new Obj;
    o->cls = libraryClass("java/lang/Integer");
    o->kind = Kind::Integer;
    o->number = value;
    return o;
}

// A null object counts as an instance of every class, as a Java cast of null succeeds; a null
// class matches nothing. Object arrays are covariant one level deep: "[Ljava/lang/String;" against
// "[Ljava/lang/Object;" compares String with Object. Nested arrays such as "[[L..." match only
// through isSubclass.
bool isInstance(Obj* obj, ClassInfo* cls) {
    if (!obj) return true;
    if (!cls) return false;
    if (isSubclass(obj->cls, cls)) return true;
    // Arrays: covariant in their element classes.
    const std::string& a = obj->cls->name;
    const std::string& b = cls->name;
    if (a.size() > 2 && b.size() > 2 && a[0] == '[' && b[0] == '[' && a[1] == 'L' && b[1] == 'L') {
        // substr(2, size - 3) drops the leading "[L" and the trailing ";". declaredClass is used
        // so that element classes a script dropped still compare.
        ClassInfo* ea = declaredClass(a.substr(2, a.size() - 3));
        ClassInfo* eb = declaredClass(b.substr(2, b.size() - 3));
        return ea && eb && isSubclass(ea, eb);
    }
    return false;
}

// Gives what toString would. Strings and throwables return their stored text, and an Integer gives
// its decimal form. A Class gives "class java.lang.String", and a Method gives the dotted class
// name, then ".", the method name and its signature. Other kinds fall through to the cases below.
std::u16string stringForm(Obj* obj) {
    if (!obj) return u"null";
    switch (obj->kind) {
        case Kind::String:
        case Kind::Throwable: return obj->text;
        case Kind::Integer: return json::widenAscii(std::to_string(obj->number));
        case Kind::Class: return json::widenAscii("class " + dottedName(obj->classValue->name));
        case Kind::Method: {
            MethodInfo* m = obj->method;
            return json::widenAscii(dottedName(m->cls->name) + "." + m->name + m->signature);
        }
        default: break;
    }
    // The ExpandString wrapper shows as the string form of its first constructor argument, which
    // is read as an Obj*.
    if (obj->cls->name == "com/corvolane/api/windows/WinRegistry$ExpandString" && !obj->ctorValues.empty())
        return stringForm(reinterpret_cast<Obj*>(obj->ctorValues[0].l));
    char hash[32];
    // A hash-like suffix: the object's address shifted right by 4 and cut to 32 bits, printed in
    // hex. It stays the same for the object's life, because objects never move.
    std::snprintf(hash, sizeof hash, "@%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(obj) >> 4));
    return json::widenAscii(dottedName(obj->cls->name) + hash);
}

// ---- references ----------------------------------------------------------------

Obj* deref(Thread& t, jobject ref, const char* function) {
    // A null reference maps to null without any checks.
    if (!ref) return nullptr;
    Ref* r = reinterpret_cast<Ref*>(ref);
    // The magic number separates a Ref from other handles, such as a jmethodID passed where a
    // jobject belongs, since MethodInfo and FieldInfo carry different magic values.
    if (r->magic != 0x4a524546) die(std::string(function) + ": not a reference");
    // live is cleared by popFrame when the reference's frame ends.
    if (!r->live) die(std::string(function) + ": reference used after it was deleted or its frame ended");
    // Only local references are tied to a thread. Global and weak references have a null owner and
    // pass on any thread.
    if (r->kind == RefKind::Local && r->owner != &t)
        die(std::string(function) + ": local reference of thread \"" + r->owner->name + "\" used on thread \"" +
            t.name + "\"");
    return r->obj;
}

// Records the new reference in the top frame together with that frame's index, and counts it as
// live. The warning fires once per frame, when live first passes capacity: in a default frame
// (capacity 16) that is the 17th reference.
jobject localRef(Thread& t, Obj* obj) {
    if (!obj) return nullptr;
    // attachThread pushes a base frame, so the stack is empty only after detachThread has popped
    // every frame.
    if (t.frames.empty()) die("no local frame on thread " + t.name);
    Ref* r = new Ref;
    r->obj = obj;
    r->owner = &t;
    r->frame = t.frames.size() - 1;
    Frame& f = t.frames.back();
    f.refs.push_back(r);
    if (++f.live > f.capacity && !f.warned) {
        f.warned = true;
        const std::string native = currentNative(t);
        trace("warning", ",\"text\":" +
                             json::quoteAscii("JNI local refs: " + std::to_string(f.live) + ", exceeds capacity: " +
                                              std::to_string(f.capacity) + " (" +
                                              (t.lastFunction ? t.lastFunction : "a JNI function") +
                                              (native.empty() ? std::string() : " in " + native) +
                                              ", without EnsureLocalCapacity or PushLocalFrame)"));
    }
    return reinterpret_cast<jobject>(r);
}

// Gives "pkg/Class.method" in slash form, for the innermost native on the stack.
std::string currentNative(const Thread& t) {
    if (t.natives.empty()) return {};
    const MethodInfo* m = t.natives.back();
    return m->cls->name + "." + m->name;
}

// ---- copies handed out to natives ------------------------------------------------

namespace {
// Each copy handed to a native has 32 bytes of kGuardByte on both sides.
constexpr size_t kGuard = 32;
constexpr unsigned char kGuardByte = 0xbd;
}  // namespace

// The layout is [32 guard bytes][copy][32 guard bytes], and the caller gets a pointer to the
// middle. The pin is keyed by that pointer and records the thread and frame depth, so callNative
// can find copies still unreleased when the native returns. A zero-byte copy still gets its guards
// and a distinct pointer.
void* pinCopy(Thread& t, Obj* obj, size_t bytes, const void* from, const char* getter) {
    auto* block = static_cast<unsigned char*>(std::malloc(bytes + 2 * kGuard));
    if (!block) die("out of memory");
    std::memset(block, kGuardByte, kGuard);
    // The memcpy is skipped when there are no bytes, so from may then be null.
    if (bytes) std::memcpy(block + kGuard, from, bytes);
    std::memset(block + kGuard + bytes, kGuardByte, kGuard);
    void* buffer = block + kGuard;
    // The lock covers only the map insert; the allocation and copy need no shared state.
    std::lock_guard lock(vm().mutex);
    vm().pins[buffer] = Pin{obj, buffer, bytes, getter, currentNative(t), t.frames.size(), &t};
    return buffer;
}

// Scans the 32 bytes before the buffer (nearest first), then the 32 after it, and stops at the
// first changed byte. For example, a write to buffer[size] hits the first trailing guard and is
// reported as "past its end".
void checkGuards(const Pin& p, const char* function) {
    const auto* copy = static_cast<const unsigned char*>(p.buffer);
    std::string where;
    for (size_t i = 0; i < kGuard && where.empty(); ++i)
        if (copy[-1 - static_cast<ptrdiff_t>(i)] != kGuardByte) where = "before its start";
    for (size_t i = 0; i < kGuard && where.empty(); ++i)
        if (copy[p.size + i] != kGuardByte) where = "past its end";
    if (where.empty()) return;
    die(std::string(function) + ": failed bounds check: the copy " + p.getter + " handed out" +
        (p.native.empty() ? std::string() : " to the native " + p.native) + " (" + std::to_string(p.size) +
        " bytes of " + p.obj->cls->name + ") was written " + where);
}

// malloc's block starts kGuard bytes before the pointer that was handed out. Removing the pin from
// vm().pins is left to the caller.
void freeCopy(const Pin& p, const char* function) {
    checkGuards(p, function);
    std::free(static_cast<unsigned char*>(p.buffer) - kGuard);
}

// A global reference keeps a null owner and belongs to no frame, so deref accepts it on any thread
// and popFrame never makes it stale.
jobject globalRef(Obj* obj, RefKind kind) {
    if (!obj) return nullptr;
    Ref* r = new Ref;
    r->obj = obj;
    r->kind = kind;
    return reinterpret_cast<jobject>(r);
}

// ---- threads -------------------------------------------------------------------

namespace {
// Each OS thread's own Thread, set by attachThread and cleared by detachThread.
thread_local Thread* tlsThread = nullptr;
}

Thread* currentThread() { return tlsThread; }

// Calling this again on an attached thread returns the existing Thread and ignores the new name
// and daemon flag. The env table and the back pointer let threadOf recover the Thread from a
// JNIEnv*. The base frame, frames[0], is pushed here.
Thread* attachThread(const std::string& name, bool daemon) {
    if (tlsThread) return tlsThread;
    Thread* t = new Thread;
    t->name = name;
    t->daemon = daemon;
    t->attached = true;
    t->block.env.functions = envTable();
    t->block.thread = t;
    t->frames.emplace_back();
    t->id = GetCurrentThreadId();
    tlsThread = t;
    std::lock_guard lock(vm().mutex);
    vm().threads.push_back(t);
    return t;
}

// Pops every frame, the base frame included, so all of the thread's local references become stale.
// Only the calling thread's TLS slot is cleared.
void detachThread(Thread* t) {
    while (!t->frames.empty()) popFrame(*t);
    t->attached = false;
    tlsThread = nullptr;
    {
        std::lock_guard lock(vm().mutex);
        std::erase(vm().threads, t);
    }
    // Signals the detached event, so anything waiting on a thread to leave wakes up and can check
    // again.
    SetEvent(vm().detached);
}

// The Thread is found through EnvBlock, whose first member is the JNIEnv, so the JNIEnv* and the
// EnvBlock* share one address.
Thread& threadOf(JNIEnv* env, const char* function) {
    if (!env) die(std::string(function) + ": null JNIEnv");
    Thread* t = reinterpret_cast<EnvBlock*>(env)->thread;
    if (vm().destroyed) {
        // After DestroyJavaVM, any thread other than the destroyer that calls with its own env
        // blocks forever. The destroyer itself, or a thread using an env that is not its own, dies
        // instead.
        if (t != vm().destroyer && t == tlsThread) {
            // Another thread entering the VM after DestroyJavaVM blocks for good, as in HotSpot.
            trace("blocked", ",\"function\":" + json::quoteAscii(function));
            for (;;) Sleep(INFINITE);
        }
        die(std::string(function) + ": JNIEnv used after DestroyJavaVM");
    }
    // Outside shutdown, the env must belong to the calling thread's attached Thread.
    if (!t || t != tlsThread)
        die(std::string(function) + ": JNIEnv of another thread (or of no attached thread) used on thread " +
            std::to_string(GetCurrentThreadId()));
    return *t;
}

// A new frame starts with capacity kLocalCapacity. pushed marks frames made by PushLocalFrame.
void pushFrame(Thread& t, bool pushed) {
    t.frames.emplace_back();
    t.frames.back().pushed = pushed;
}

// References are marked dead rather than freed, so the Ref memory stays in place and a later deref
// can still read live and report the stale use.
void popFrame(Thread& t) {
    if (t.frames.empty()) die("local frame underflow on thread " + t.name);
    for (Ref* r : t.frames.back().refs) r->live = false;
    t.frames.pop_back();
}

// Builds the toString form a Java Throwable would give: "java.lang.IllegalStateException: text",
// or only the dotted class name when the message is empty. Any exception already pending is
// replaced.
void throwNew(Thread& t, const std::string& className, const std::string& message) {
    std::u16string form = json::widenAscii(dottedName(className));
    if (!message.empty()) form += u": " + json::widenAscii(message);
    t.pending = newThrowable(className, form);
}

// ---- values as JSON --------------------------------------------------------------

namespace {

// "java/lang/String" gives "String"; a name without a slash is returned whole, and any '$' is
// kept.
std::string simpleName(const std::string& slashName) {
    const size_t slash = slashName.find_last_of('/');
    return slash == std::string::npos ? slashName : slashName.substr(slash + 1);
}

// memcpy reads the T at byte offset i * sizeof(T) without relying on the alignment of the byte
// vector.
template <typename T>
T element(const Obj* o, size_t i) {
    T v;
    std::memcpy(&v, o->data.data() + i * sizeof(T), sizeof(T));
    return v;
}

}  // namespace

// Strings become JSON strings, and wrapped kinds become {"Kind":value}. Plain objects become
// {"SimpleName":[constructor arguments]}. Integer, String[], byte[], boolean[], int[], long[],
// Method and Peer use the same shapes that objectFromJson reads.
std::string objectJson(Obj* o) {
    if (!o) return "null";
    switch (o->kind) {
        case Kind::String: return json::quote(o->text);
        case Kind::Integer: return "{\"Integer\":" + std::to_string(o->number) + "}";
        case Kind::Throwable:
            return "{\"Throwable\":" + json::quote(o->text) + ",\"class\":" + json::quoteAscii(o->cls->name) + "}";
        case Kind::Class: return "{\"Class\":" + json::quoteAscii(o->classValue->name) + "}";
        case Kind::Method:
            return "{\"Method\":" + json::quoteAscii(o->method->cls->name + "." + o->method->name + o->method->signature) +
                   "}";
        case Kind::Peer: return "{\"Peer\":" + std::to_string(o->number) + "}";
        case Kind::ObjectArray: {
            // "[Lpkg/Name;" gives the key "Name[]"; for example, a String array holding "a" and
            // null becomes {"String[]":["a",null]}.
            const std::string& n = o->cls->name;  // [Lpkg/Name;
            std::string out = "{" + json::quoteAscii(simpleName(n.substr(2, n.size() - 3)) + "[]") + ":[";
            for (size_t i = 0; i < o->elements.size(); ++i) {
                if (i) out += ",";
                out += objectJson(o->elements[i]);
            }
            return out + "]}";
        }
        case Kind::PrimitiveArray: {
            // The element count is derived from the byte size: 12 bytes of 'I' give 3 elements.
            const size_t count = o->data.size() / primitiveSize(o->elementType);
            std::string out;
            switch (o->elementType) {
                // Bytes are written as lowercase hex, so {0x0f, 0xa0} becomes "0fa0", which
                // bytesFromHex reads back.
                case 'B': {
                    out = "{\"byte[]\":\"";
                    static const char hex[] = "0123456789abcdef";
                    for (uint8_t b : o->data) {
                        out.push_back(hex[b >> 4]);
                        out.push_back(hex[b & 15]);
                    }
                    return out + "\"}";
                }
                case 'C': {
                    // The bytes are copied as raw UTF-16 units into the string, which is then
                    // JSON-quoted.
                    std::u16string text(count, u'\0');
                    std::memcpy(text.data(), o->data.data(), o->data.size());
                    return "{\"char[]\":" + json::quote(text) + "}";
                }
                case 'Z': out = "{\"boolean[]\":["; break;
                case 'S': out = "{\"short[]\":["; break;
                case 'I': out = "{\"int[]\":["; break;
                case 'J': out = "{\"long[]\":["; break;
                // Float, double and any other element type are shown only by their letter, for
                // example {"array":"F"}.
                default: return "{\"array\":\"" + std::string(1, o->elementType) + "\"}";
            }
            for (size_t i = 0; i < count; ++i) {
                if (i) out += ",";
                switch (o->elementType) {
                    // Any nonzero byte counts as true.
                    case 'Z': out += o->data[i] ? "true" : "false"; break;
                    case 'S': out += std::to_string(element<int16_t>(o, i)); break;
                    case 'I': out += std::to_string(element<int32_t>(o, i)); break;
                    case 'J': out += std::to_string(element<int64_t>(o, i)); break;
                }
            }
            return out + "]}";
        }
        case Kind::Plain: break;
    }
    // For plain objects, constructor arguments are matched to types through a constructor with the
    // same number of parameters.
    std::string out = "{" + json::quoteAscii(simpleName(o->cls->name)) + ":";
    if (o->cls->name == "com/corvolane/api/windows/WinRegistry$ExpandString" && o->ctorValues.size() == 1)
        return out + objectJson(reinterpret_cast<Obj*>(o->ctorValues[0].l)) + "}";
    MethodInfo* ctor = nullptr;
    std::vector<std::string> params;
    std::string result;
    // If several constructors match, the last one declared wins. If none does, every argument is
    // rendered as an Object, that is, read as an Obj*.
    for (auto& m : o->cls->methods)
        if (m->name == "<init>" && m->params.size() == o->ctorValues.size()) ctor = m.get();
    out += "[";
    for (size_t i = 0; i < o->ctorValues.size(); ++i) {
        if (i) out += ",";
        out += valueJson(ctor ? ctor->params[i] : "Ljava/lang/Object;", o->ctorValues[i]);
    }
    return out + "]}";
}

// Chooses by the first letter of the descriptor. Chars come out as numbers ('A' gives 65), and
// void gives null. Class and array descriptors go to objectJson.
std::string valueJson(const std::string& type, const jvalue& v) {
    switch (type[0]) {
        case 'Z': return v.z ? "true" : "false";
        case 'B': return std::to_string(v.b);
        case 'C': return std::to_string(v.c);
        case 'S': return std::to_string(v.s);
        case 'I': return std::to_string(v.i);
        case 'J': return std::to_string(v.j);
        case 'V': return "null";
        case 'F':
        // die never returns, so the floating-point cases need no value of their own.
        case 'D': die("floating-point values are not supported (" + type + ")");
        default: return objectJson(reinterpret_cast<Obj*>(v.l));
    }
}

namespace {

// Sets the message and returns false, so each error path is a single return.
bool fail(std::string& error, const std::string& what) {
    error = what;
    return false;
}

// out is assigned before the elements are checked, so after a failure it holds a partly filled
// array. Short and char arrays are refused as unsupported once their first number is read.
bool arrayFromJson(const json::Value& items, char type, Obj*& out, std::string& error) {
    if (items.kind != json::Value::Kind::Array) return fail(error, "expected a JSON array");
    out = newPrimitiveArray(type, items.items.size());
    for (size_t i = 0; i < items.items.size(); ++i) {
        const json::Value& it = items.items[i];
        if (type == 'Z') {
            if (it.kind != json::Value::Kind::Bool) return fail(error, "boolean[] takes true/false");
            out->data[i] = it.boolean ? 1 : 0;
        } else {
            if (it.kind != json::Value::Kind::Number) return fail(error, "expected numbers");
            if (type == 'I') {
                const int32_t v = static_cast<int32_t>(it.number);
                std::memcpy(out->data.data() + i * 4, &v, 4);
            } else if (type == 'J') {
                std::memcpy(out->data.data() + i * 8, &it.number, 8);
            } else if (type == 'B') {
                out->data[i] = static_cast<uint8_t>(it.number);
            } else return fail(error, "unsupported array type");
        }
    }
    return true;
}

// Reads two digits per byte, high digit first, in either case: "0fA0" gives 0x0f, 0xa0. The bytes
// start at zero, so multiplying by 16 and adding each digit builds the value. An odd length is
// refused before anything is allocated.
bool bytesFromHex(const std::u16string& hex, Obj*& out, std::string& error) {
    if (hex.size() % 2) return fail(error, "odd number of hex digits");
    out = newPrimitiveArray('B', hex.size() / 2);
    for (size_t i = 0; i < hex.size(); ++i) {
        const char16_t c = hex[i];
        int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
        if (d < 0) return fail(error, "bad hex digit");
        out->data[i / 2] = static_cast<uint8_t>(out->data[i / 2] * 16 + d);
    }
    return true;
}

// A JSON null leaves its slot null; the first element that is neither a string nor null stops the
// conversion with an error.
bool stringsFromJson(const json::Value& items, Obj*& out, std::string& error) {
    if (items.kind != json::Value::Kind::Array) return fail(error, "String[] takes a JSON array");
    out = newObjectArray(findClass("[Ljava/lang/String;"), items.items.size());
    for (size_t i = 0; i < items.items.size(); ++i) {
        const json::Value& it = items.items[i];
        if (it.kind == json::Value::Kind::Null) continue;
        if (it.kind != json::Value::Kind::String) return fail(error, "String[] elements are strings or null");
        out->elements[i] = newString(it.text);
    }
    return true;
}

// A typed object: "text", {"Integer":n}, {"String[]":[...]}, {"byte[]":"hex"},
// {"boolean[]":[...]}, {"int[]":[...]}, {"Method":"pkg/Class.name(sig)"}, {"Peer":n}.
bool objectFromJson(const json::Value& j, Obj*& out, std::string& error) {
    // out is cleared first, so a JSON null succeeds as a null reference.
    out = nullptr;
    if (j.kind == json::Value::Kind::Null) return true;
    if (j.kind == json::Value::Kind::String) {
        out = newString(j.text);
        return true;
    }
    // Anything other than a string or null must be an object with exactly one field, whose name
    // selects the type.
    if (j.kind != json::Value::Kind::Object || j.fields.size() != 1)
        return fail(error, "an object value is a string, null or {\"Type\": value}");
    const auto& [type, v] = j.fields[0];
    if (type == "Integer") {
        if (v.kind != json::Value::Kind::Number) return fail(error, "Integer takes a number");
        out = newInteger(static_cast<int32_t>(v.number));
        return true;
    }
    if (type == "String[]") return stringsFromJson(v, out, error);
    // byte[] accepts either a hex string or an array of numbers.
    if (type == "byte[]") {
        if (v.kind == json::Value::Kind::String) return bytesFromHex(v.text, out, error);
        return arrayFromJson(v, 'B', out, error);
    }
    if (type == "boolean[]") return arrayFromJson(v, 'Z', out, error);
    if (type == "int[]") return arrayFromJson(v, 'I', out, error);
    if (type == "long[]") return arrayFromJson(v, 'J', out, error);
    if (type == "Peer") {
        if (v.kind != json::Value::Kind::Number) return fail(error, "Peer takes a number");
        out = new Obj;
        out->cls = findClass("jrekit/Peer");
        out->kind = Kind::Peer;
        out->number = v.number;
        return true;
    }
    // Window yields a Peer holding the handle of a window the script showed; 0 means no window has
    // that title.
    if (type == "Window") {
        if (v.kind != json::Value::Kind::String) return fail(error, "Window takes a title");
        out = new Obj;
        out->cls = findClass("jrekit/Peer");
        out->kind = Kind::Peer;
        out->number = scriptWindow(v.text);
        if (!out->number) return fail(error, "the script shows no window with that title");
        return true;
    }
    // The first '(' is found, then the last '.' before it, so the class may contain slashes:
    // "a/B.run(I)V" gives class "a/B", name "run" and signature "(I)V".
    if (type == "Method") {
        const std::string text = json::narrowLossy(v.text);
        const size_t paren = text.find('(');
        const size_t dot = text.rfind('.', paren);
        if (paren == std::string::npos || dot == std::string::npos)
            return fail(error, "Method takes \"pkg/Class.name(signature)\"");
        ClassInfo* cls = findClass(text.substr(0, dot));
        MethodInfo* m = cls ? findMethod(cls, text.substr(dot + 1, paren - dot - 1), text.substr(paren)) : nullptr;
        if (!m) return fail(error, "no method " + text);
        out = new Obj;
        out->cls = findClass("java/lang/reflect/Method");
        out->kind = Kind::Method;
        out->method = m;
        return true;
    }
    return fail(error, "unknown value type " + type);
}

}  // namespace

// out is reset, so fields not set below read as zero. {"Kept":...} is honoured only for int and
// long parameters. For other types it goes to objectFromJson, which refuses "Kept" as an unknown
// value type.
bool valueFromJson(const json::Value& j, const std::string& type, jvalue& out, std::string& error) {
    out = jvalue{};
    using K = json::Value::Kind;
    // {"Kept": "NAME"}: a number an earlier native returned, for an int or long parameter.
    if (const json::Value* kept = j.kind == K::Object ? j.field("Kept") : nullptr; kept && (type == "I" || type == "J")) {
        int64_t value = 0;
        if (kept->kind != K::String || !keptNumber(json::narrowLossy(kept->text), value))
            return fail(error, "no result was kept under that name");
        // A long kept value is narrowed to int by the cast when the parameter is int.
        if (type == "I") out.i = static_cast<jint>(value);
        else out.j = value;
        return true;
    }
    switch (type[0]) {
        case 'Z':
            if (j.kind != K::Bool) return fail(error, "boolean parameter takes true/false");
            out.z = j.boolean ? JNI_TRUE : JNI_FALSE;
            return true;
        case 'B': case 'C': case 'S': case 'I':
            if (j.kind != K::Number) return fail(error, type + " parameter takes a number");
            if (type[0] == 'I') {
                // Only int parameters are range-checked here; byte, char and short take the cast.
                if (j.number < INT32_MIN || j.number > INT32_MAX) return fail(error, "int out of range");
                out.i = static_cast<jint>(j.number);
            } else if (type[0] == 'B') out.b = static_cast<jbyte>(j.number);
            else if (type[0] == 'C') out.c = static_cast<jchar>(j.number);
            else out.s = static_cast<jshort>(j.number);
            return true;
        case 'J':
            if (j.kind != K::Number) return fail(error, "long parameter takes a number");
            out.j = j.number;
            return true;
        case 'F': case 'D': return fail(error, "floating-point parameters are not supported");
        default: break;
    }
    Obj* obj = nullptr;
    // A bare JSON array takes its element type from the parameter: "[I" reads numbers, and
    // "[Ljava/lang/String;" reads strings.
    if (j.kind == K::Array) {  // a bare array takes its type from the parameter
        bool ok = false;
        if (type == "[Ljava/lang/String;") ok = stringsFromJson(j, obj, error);
        else if (type.size() == 2 && type[0] == '[') ok = arrayFromJson(j, type[1], obj, error);
        else return fail(error, "a bare JSON array needs an array parameter, not " + type);
        if (!ok) return false;
    } else if (type == "[B" && j.kind == K::String) {
        if (!bytesFromHex(j.text, obj, error)) return false;
    } else if (!objectFromJson(j, obj, error)) {
        return false;
    }
    // "Ljava/lang/String;" is looked up as "java/lang/String"; array descriptors are looked up
    // whole.
    ClassInfo* cls = findClass(type[0] == 'L' ? type.substr(1, type.size() - 2) : type);
    if (!cls) return fail(error, "parameter type " + type + " does not exist");
    // isInstance accepts null, so reaching the message means obj is not null and its class can be
    // read.
    if (!isInstance(obj, cls)) return fail(error, "value of class " + obj->cls->name + " for a parameter " + type);
    out.l = reinterpret_cast<jobject>(obj);
    return true;
}

// ---- dispatch ----------------------------------------------------------------------

namespace {

using Word = uint64_t;

// std::conditional_t<true, ...> always yields Word, so the index pack only fixes the arity:
// <0,1,2> gives a function taking three Words, called with a[0], a[1] and a[2]. Every argument
// travels as a 64-bit word, the slot size Windows x64 uses for integer and pointer arguments.
template <size_t... I>
Word callWith(void* fn, const Word* a, std::index_sequence<I...>) {
    using F = Word(JNICALL*)(std::conditional_t<true, Word, std::integral_constant<size_t, I>>...);
    return reinterpret_cast<F>(fn)(a[I]...);
}

// The fold creates one call for each arity from 0 to 20 and runs the one equal to count; || stops
// after the match. So at most 20 words fit: the env, the class or receiver, and 18 arguments. Any
// larger count dies.
template <size_t... N>
Word callByCount(void* fn, const Word* a, size_t count, std::index_sequence<N...>) {
    Word result = 0;
    bool done = ((count == N ? (result = callWith(fn, a, std::make_index_sequence<N>{}), true) : false) || ...);
    if (!done) die("a native with " + std::to_string(count) + " parameters");
    return result;
}

std::string argsJson(const MethodInfo* m, const std::vector<jvalue>& args) {
    std::string out = "[";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ",";
        out += valueJson(m->params[i], args[i]);
    }
    return out + "]";
}

// The order matters. The frame is pushed and its depth recorded before anything else, so the class
// or receiver and the object arguments become local references of the native's own frame. The
// native is pushed onto t.natives so that warnings and pins name it.
jvalue callNative(Thread& t, MethodInfo* m, Obj* self, const std::vector<jvalue>& args) {
    pushFrame(t);
    const size_t depth = t.frames.size();
    t.natives.push_back(m);
    std::vector<Word> words;
    words.push_back(reinterpret_cast<Word>(&t.block.env));
    words.push_back(reinterpret_cast<Word>(localRef(t, m->isStatic ? m->cls->classObject : self)));
    for (size_t i = 0; i < args.size(); ++i) {
        const jvalue& a = args[i];
        switch (m->params[i][0]) {
            case 'Z': words.push_back(a.z); break;
            // byte, short and int are sign-extended to 64 bits; boolean and char are
            // zero-extended.
            case 'B': words.push_back(static_cast<Word>(static_cast<int64_t>(a.b))); break;
            case 'C': words.push_back(a.c); break;
            case 'S': words.push_back(static_cast<Word>(static_cast<int64_t>(a.s))); break;
            case 'I': words.push_back(static_cast<Word>(static_cast<int64_t>(a.i))); break;
            case 'J': words.push_back(static_cast<Word>(a.j)); break;
            case 'F': case 'D': die("floating-point native parameters");
            default: words.push_back(reinterpret_cast<Word>(localRef(t, reinterpret_cast<Obj*>(a.l))));
        }
    }
    // The class or receiver and the arguments do not count against the
    // native's own local references.
    t.frames.back().capacity = kLocalCapacity + t.frames.back().live;
    const Word r = callByCount(m->registered, words.data(), words.size(), std::make_index_sequence<21>{});
    // Whether the native checked for an exception after its last call into
    // Java is its own affair once it has returned.
    t.checkRequired = nullptr;
    jvalue result{};
    switch (m->result[0]) {
        case 'V': break;
        // Only the low byte of a boolean is tested, since the upper bits of a narrow return value
        // are not defined. The other narrow types are cut down by their casts.
        case 'Z': result.z = (r & 0xff) ? JNI_TRUE : JNI_FALSE; break;
        case 'B': result.b = static_cast<jbyte>(r); break;
        case 'C': result.c = static_cast<jchar>(r); break;
        case 'S': result.s = static_cast<jshort>(r); break;
        case 'I': result.i = static_cast<jint>(r); break;
        case 'J': result.j = static_cast<jlong>(r); break;
        case 'F': case 'D': die("floating-point native results");
        default: {
            // The returned reference is checked while the native's frame still exists, so a local
            // reference it returns is still live. Its Obj* is kept, though the reference itself
            // goes stale when the frame is popped below.
            Obj* o = deref(t, reinterpret_cast<jobject>(r), (m->cls->name + "." + m->name + " result").c_str());
            ClassInfo* type = findClass(m->result[0] == 'L' ? m->result.substr(1, m->result.size() - 2) : m->result);
            // A null result passes isInstance, so o is not null whenever the message reads its
            // class.
            if (!isInstance(o, type))
                die(m->cls->name + "." + m->name + " returned an object of class " + o->cls->name + " for " + m->result);
            result.l = reinterpret_cast<jobject>(o);
        }
    }
    {
        std::lock_guard lock(vm().mutex);
        // A copy still pinned by this thread at this depth or deeper was never released by the
        // native. It is traced as a leak, its guards are checked, and it is freed and removed.
        for (auto it = vm().pins.begin(); it != vm().pins.end();) {
            if (it->second.thread == &t && it->second.frameDepth >= depth) {
                trace("leak", ",\"method\":" + json::quoteAscii(m->cls->name + "." + m->name) + ",\"getter\":" +
                                  json::quoteAscii(it->second.getter) + ",\"object\":" + objectJson(it->second.obj));
                freeCopy(it->second, (m->cls->name + "." + m->name + " (returning)").c_str());
                it = vm().pins.erase(it);
            } else ++it;
        }
    }
    while (t.frames.size() >= depth) popFrame(t);
    t.natives.pop_back();
    return result;
}

}  // namespace

// Dispatch goes in this order: natives (through the registered pointer, or UnsatisfiedLinkError
// when none is registered), then built-in behaviour, then a script body for application classes,
// then firstRun defaulting to true. Other void methods do nothing, and other non-void methods die.
jvalue invoke(Thread& t, MethodInfo* m, Obj* self, const std::vector<jvalue>& args, bool fromJni) {
    // A call made while an exception is pending is undefined in JNI; HotSpot
    // carries it out and warns (the JNIEnv Call function traces the warning).
    // The method runs with the exception set aside, which stays pending
    // afterwards unless the method throws one of its own, as in HotSpot.
    Obj* setAside = nullptr;
    if (fromJni) {
        if (t.pending) {
            setAside = t.pending;
            t.pending = nullptr;
        }
        std::string fields = ",\"class\":" + json::quoteAscii(m->cls->name) + ",\"method\":" + json::quoteAscii(m->name) +
                             ",\"sig\":" + json::quoteAscii(m->signature);
        if (!m->isStatic) fields += ",\"self\":" + objectJson(self);
        trace("call", fields + ",\"args\":" + argsJson(m, args));
    }
    // A null receiver for an instance method throws NullPointerException and returns before the
    // set-aside exception is restored, so the new exception takes its place.
    if (!m->isStatic && !self) {
        throwNew(t, "java/lang/NullPointerException", "");
        return jvalue{};
    }
    // javaDepth counts this method as on the thread's stack while it runs.
    ++t.javaDepth;
    jvalue r{};
    if (m->isNative) {
        if (!m->registered) throwNew(t, "java/lang/UnsatisfiedLinkError", dottedName(m->cls->name) + "." + m->name + m->signature);
        else r = callNative(t, m, self, args);
    } else if (m->builtin) {
        r = m->builtin(t, self, args);
    } else if (const Steps* body = m->cls->application ? scriptBody(m->name) : nullptr) {
        r = runSteps(t, *body, m->result);
    } else if (m->name == "firstRun" && m->result == "Z") {
        r.z = JNI_TRUE;  // without a script body the first run goes on
    } else if (m->result != "V") {
        die("no behaviour for " + m->cls->name + "." + m->name + m->signature + " (give it one in the script)");
    }
    --t.javaDepth;
    // The set-aside exception comes back only when the method left none of its own.
    if (setAside && !t.pending) t.pending = setAside;
    return r;
}

}  // namespace jrekit
