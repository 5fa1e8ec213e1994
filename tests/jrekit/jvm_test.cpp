// Tests of the stand-in jvm.dll itself. A process can create one JVM only, so
// each case runs this executable again as a child ("--child NAME"), which loads
// jvm.dll in-process, drives it through JNI as the launcher and the natives do
// and reports failed checks on standard error; the case then reads the child's
// exit code, its standard error and the trace.
#include <gtest/gtest.h>
#include <windows.h>

#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "JreKit.h"
#include "../rig/StartProcess.h"

namespace {

// Sized at 32768 wide characters, the longest path Windows allows, then cut to the length
// GetModuleFileNameW reports, which excludes the terminating null. The parent uses this path to
// start itself again as a child.
std::wstring ownPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// GetTempPathW returns a path that ends in a backslash, so callers append file names such as
// "jrekit-test.trace" directly. The returned length excludes the null, and resize drops the unused
// rest of the buffer.
std::wstring tempDir() {
    std::wstring path(MAX_PATH + 1, L'\0');
    path.resize(GetTempPathW(static_cast<DWORD>(path.size()), path.data()));
    return path;
}

// Keeps only the low byte of each UTF-16 unit, so a path comes through unchanged only when it is
// ASCII. It is used to put the temp directory into the -Djava.class.path option string.
std::string narrow(const std::wstring& w) {
    std::string out;
    for (wchar_t c : w) out.push_back(static_cast<char>(c));
    return out;
}

// ---- the child side ------------------------------------------------------------------

int failures = 0;

void check(bool ok, const char* what) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "CHECK FAILED: %s\n", what);
    std::fflush(stderr);
}

using CreateFn = jint(JNICALL*)(JavaVM**, void**, void*);

// Loads jvm.dll from the kit directory and returns its JNI_CreateJavaVM export. If the library is
// missing, the child ends with code 2, which no test expects, so the parent's assertion shows the
// message.
CreateFn loadCreate() {
    HMODULE jvm = LoadLibraryW((jrekit::kitDirectory() + L"jvm.dll").c_str());
    if (!jvm) {
        std::fprintf(stderr, "jvm.dll did not load\n");
        ExitProcess(2);
    }
    return reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(jvm, "JNI_CreateJavaVM")));
}

// The options vector is taken by value, so the strings whose buffers optionString points into stay
// alive until fn returns. The non-const data() supplies the char* that JavaVMOption needs. The
// version defaults to 1.8, and childOptions passes 0x00010001 to provoke JNI_EVERSION.
jint create(CreateFn fn, JavaVM** vm, JNIEnv** env, std::vector<std::string> options, bool ignore = false,
            jint version = JNI_VERSION_1_8) {
    std::vector<JavaVMOption> opts(options.size());
    for (size_t i = 0; i < options.size(); ++i) opts[i].optionString = options[i].data();
    JavaVMInitArgs args{};
    args.version = version;
    args.nOptions = static_cast<jint>(opts.size());
    args.options = opts.data();
    args.ignoreUnrecognized = ignore ? JNI_TRUE : JNI_FALSE;
    return fn(vm, reinterpret_cast<void**>(env), &args);
}

std::string classPathOption() { return "-Djava.class.path=" + narrow(tempDir()) + "jrekit-test.jar"; }

std::u16string javaString(JNIEnv* env, jstring s) {
    const jchar* chars = env->GetStringChars(s, nullptr);
    std::u16string out(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(env->GetStringLength(s)));
    env->ReleaseStringChars(s, chars);
    return out;
}

// The string form of an object through java/lang/Object's toString id, which
// dispatches to the receiver's own.
// A pending exception is taken aside meanwhile and raised again afterwards.
std::u16string stringForm(JNIEnv* env, jobject obj) {
    jthrowable pending = env->ExceptionOccurred();
    env->ExceptionClear();
    jclass object = env->FindClass("java/lang/Object");
    jmethodID toString = env->GetMethodID(object, "toString", "()Ljava/lang/String;");
    auto s = static_cast<jstring>(env->CallObjectMethod(obj, toString));
    // If toString itself throws, the placeholder text is returned and that new exception stays
    // pending until the saved one is thrown again over it.
    std::u16string form = env->ExceptionCheck() ? u"(toString threw)" : javaString(env, s);
    if (pending) env->Throw(pending);
    return form;
}

// Prefix of the classes whose natives are registered. registerOne appends the class name, and the
// leak assertion builds the slash-separated name of the native from it.
const std::string kPkg = "com/corvolane/runtime/installer/platform/win32/";

// Natives of the test, registered under the declarations of real native classes.
jint JNICALL fakeCompare(JNIEnv* env, jclass, jstring a, jstring b) {
    // Returns ten times the first string's length plus the second's, so the trace shows that both
    // arguments arrived. For example, "1.0" and "10.2.3" give 3*10 + 6 = 36.
    return static_cast<jint>(javaString(env, a).size()) * 10 + static_cast<jint>(javaString(env, b).size());
}

// Adds the handle to each byte, truncated to a jbyte, and releases with mode 0 so the changes are
// copied back. For example, handle 2 and bytes 00 01 7f become 02 03 81, because 0x7f + 2 wraps to
// 0x81. Handle 4660 (0x1234) adds 0x34 per byte.
jboolean JNICALL fakeWriteBlock(JNIEnv* env, jclass, jlong handle, jbyteArray data) {
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    const jsize n = env->GetArrayLength(data);
    for (jsize i = 0; i < n; ++i) bytes[i] = static_cast<jbyte>(bytes[i] + handle);
    env->ReleaseByteArrayElements(data, bytes, 0);
    return JNI_TRUE;
}

// The write of 42 is dropped because of JNI_ABORT, so the trace's "after" still shows 0102. The
// second array, passed as null by the script, is never touched.
jboolean JNICALL fakeChangeNotify(JNIEnv* env, jclass, jbyteArray a, jbyteArray) {
    jbyte* bytes = env->GetByteArrayElements(a, nullptr);
    bytes[0] = 42;
    env->ReleaseByteArrayElements(a, bytes, JNI_ABORT);  // reads only: nothing is copied back
    return JNI_FALSE;
}

// Turns the reflected Method object into a method id and calls it on the target. This lets the
// script's Peer or Window object hand back its own handle, for example 4660.
jlong JNICALL fakeGetHwnd(JNIEnv* env, jclass, jobject method, jobject target) {
    return env->CallLongMethod(target, env->FromReflectedMethod(method));
}

jobjectArray JNICALL fakeEnvPairs(JNIEnv* env, jclass) {
    jclass string = env->FindClass("java/lang/String");
    jobjectArray out = env->NewObjectArray(2, string, nullptr);
    env->SetObjectArrayElement(out, 0, env->NewStringUTF("A=1"));
    const jchar wide[] = {u'B', u'=', 0x0101};
    env->SetObjectArrayElement(out, 1, env->NewString(wide, 3));
    return out;
}

// Kind 4 answers with a boxed Integer 1234. Any other kind answers with a script-defined
// ExpandString built through NewObjectA, so both the varargs and the jvalue constructor forms are
// exercised.
jobject JNICALL fakeGetValue(JNIEnv* env, jclass, jint kind, jstring, jstring, jint) {
    if (kind == 4) {
        jclass integer = env->FindClass("java/lang/Integer");
        return env->NewObject(integer, env->GetMethodID(integer, "<init>", "(I)V"), 1234);
    }
    jclass expand = env->FindClass("com/corvolane/api/windows/WinRegistry$ExpandString");
    jvalue arg;
    arg.l = env->NewStringUTF("%TEMP%\\x");
    return env->NewObjectA(expand, env->GetMethodID(expand, "<init>", "(Ljava/lang/String;)V"), &arg);
}

// A native with sixteen parameters, the most any native has.
jobjectArray JNICALL fakeDisplayDialog(JNIEnv* env, jclass, jlong owner, jstring title, jstring, jstring, jstring,
                                       jint a, jint b, jboolean flag, jstring extra, jobjectArray names, jobjectArray,
                                       jint c, jobjectArray, jbooleanArray checks) {
    // Inverts each checkbox state and copies the array back with mode 0. The script's [true,
    // false] is therefore expected as [false, true] afterwards.
    jboolean* states = env->GetBooleanArrayElements(checks, nullptr);
    for (jsize i = 0; i < env->GetArrayLength(checks); ++i) states[i] = states[i] ? JNI_FALSE : JNI_TRUE;
    env->ReleaseBooleanArrayElements(checks, states, 0);
    jobjectArray out = env->NewObjectArray(4, env->FindClass("java/lang/String"), nullptr);
    env->SetObjectArrayElement(out, 0, title);
    env->SetObjectArrayElement(out, 1, extra);
    env->SetObjectArrayElement(out, 2, env->GetObjectArrayElement(names, 1));
    // The script's arguments -5, 1, 2, 3 and true give -5 + 1 + 2 + 3 + 1000 = 1001, the fourth
    // element the test expects.
    const std::string sum = std::to_string(owner + a + b + c + (flag ? 1000 : 0));
    env->SetObjectArrayElement(out, 3, env->NewStringUTF(sum.c_str()));
    return out;
}

// Sums the pids and overwrites them with -1. Because the release uses JNI_ABORT, the caller still
// sees the original values. For example, [10, 20] with force true and wait 3 returns 30 + 100 + 3
// = 133, and the "after" stays [10,20].
jint JNICALL fakeTerminate(JNIEnv* env, jclass, jintArray pids, jboolean force, jint wait) {
    jint* ids = env->GetIntArrayElements(pids, nullptr);
    jint sum = 0;
    for (jsize i = 0; i < env->GetArrayLength(pids); ++i) {
        sum += ids[i];
        ids[i] = -1;
    }
    env->ReleaseIntArrayElements(pids, ids, JNI_ABORT);  // read only: the changes are dropped
    return sum + (force ? 100 : 0) + wait;
}

// Kind 2 requires an Integer holding 7. Any other kind only requires a String. The script calls it
// once with {"Integer": 7} and kind 2, and once with "text" and kind 1, and both are expected to
// return true.
jboolean JNICALL fakeSetValue(JNIEnv* env, jclass, jint, jstring, jstring, jobject value, jint kind, jint) {
    jclass integer = env->FindClass("java/lang/Integer");
    if (kind == 2) return env->IsInstanceOf(value, integer) &&
                          env->CallIntMethod(value, env->GetMethodID(integer, "intValue", "()I")) == 7;
    return env->IsInstanceOf(value, env->FindClass("java/lang/String"));
}

jobjectArray JNICALL fakePicker(JNIEnv* env, jclass, jboolean, jboolean, jboolean, jboolean, jboolean) {
    // ObjectPicker$Result is a nested class of the script's class set, so it is found with the
    // package prefix and its five-String constructor. The null constructor arguments are expected
    // to show up as null in the trace.
    jclass result = env->FindClass((kPkg + "ObjectPicker$Result").c_str());
    jmethodID ctor = env->GetMethodID(
        result, "<init>", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    jobject one = env->NewObject(result, ctor, env->NewStringUTF("Alice"), nullptr, env->NewStringUTF("user"), nullptr,
                                 env->NewStringUTF("S-1-5-21"));
    // The new array's elements all start as "one". The local reference is deleted afterwards,
    // because the array keeps the object and the native does not need its own reference again.
    jobjectArray out = env->NewObjectArray(1, result, one);
    env->DeleteLocalRef(one);
    return out;
}

// Returns a null jstring, which the trace is expected to record as "result":null.
jstring JNICALL fakeWindowTitle(JNIEnv*, jclass, jint) { return nullptr; }

// Faults the stand-in must catch: a copy not released, and a local reference kept across calls.
jlong JNICALL fakeLeakyFreeSpace(JNIEnv* env, jclass, jstring path) {
    return static_cast<jlong>(std::strlen(env->GetStringUTFChars(path, nullptr)));
}

jclass cachedClass = nullptr;
jlong JNICALL fakeCachingMemory(JNIEnv* env, jclass) {
    if (!cachedClass) {
        cachedClass = env->FindClass("java/lang/String");
        return 1;
    }
    return env->GetSuperclass(cachedClass) ? 2 : 3;
}

// Natives that write outside the copies they are handed (each ends the process).
jboolean JNICALL writesPastTheEnd(JNIEnv* env, jclass, jlong, jbyteArray data) {
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    bytes[env->GetArrayLength(data)] = 1;
    env->ReleaseByteArrayElements(data, bytes, 0);
    return JNI_TRUE;
}

jint JNICALL writesBeforeTheStart(JNIEnv* env, jclass, jstring a, jstring) {
    auto* chars = const_cast<jchar*>(env->GetStringChars(a, nullptr));
    chars[-1] = u'x';
    env->ReleaseStringChars(a, chars);
    return 0;
}

jboolean JNICALL writesPastTheCriticalEnd(JNIEnv* env, jclass, jlong, jbyteArray data) {
    const jsize n = env->GetArrayLength(data);
    auto* bytes = static_cast<jbyte*>(env->GetPrimitiveArrayCritical(data, nullptr));
    // Writes four elements past the end of a critical copy. Even though the release uses
    // JNI_ABORT, which discards changes, the bounds check is still expected to fire.
    bytes[n + 3] = 1;
    env->ReleasePrimitiveArrayCritical(data, bytes, JNI_ABORT);
    return JNI_TRUE;
}

// Writes past the end and never releases: found when the native returns.
jboolean JNICALL writesPastTheEndAndKeeps(JNIEnv* env, jclass, jlong, jbyteArray data) {
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    bytes[env->GetArrayLength(data) + 1] = 1;
    return JNI_TRUE;
}

// Writes every element and nothing else: no complaint.
jboolean JNICALL writesWithin(JNIEnv* env, jclass, jlong, jbyteArray data) {
    const jsize n = env->GetArrayLength(data);
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    // Every element is set to 7. The script passes 000102, so the trace is expected to show 070707
    // afterwards.
    for (jsize i = 0; i < n; ++i) bytes[i] = 7;
    env->ReleaseByteArrayElements(data, bytes, JNI_COMMIT);
    env->ReleaseByteArrayElements(data, bytes, 0);
    return JNI_TRUE;
}

jint registerOne(JNIEnv* env, const std::string& cls, const char* name, const char* sig, void* fn) {
    jclass c = env->FindClass((kPkg + cls).c_str());
    if (!c) return -100;
    JNINativeMethod m{const_cast<char*>(name), const_cast<char*>(sig), fn};
    return env->RegisterNatives(c, &m, 1);
}

// Each create call below leaves one "init" trace record. The parent expects the results in order:
// -3, -6, -6, -6, -1, -1, -6, -6, -6, 0, -5, -1. Malformed -X sizes and -XX flags give JNI_EINVAL
// even with ignoreUnrecognized set, while unknown -X and -- options give JNI_ERR only when the
// flag is off.
int childOptions() {
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {}, false, 0x00010001) == JNI_EVERSION, "version 1.1 refused");
    check(create(fn, &vm, &env, {"-Xmx12q"}) == JNI_EINVAL, "-Xmx12q refused");
    check(create(fn, &vm, &env, {"-Xmx12q"}, true) == JNI_EINVAL, "-Xmx12q refused whatever ignoreUnrecognized says");
    check(create(fn, &vm, &env, {"-Xss"}, true) == JNI_EINVAL, "-Xss without a size refused");
    check(create(fn, &vm, &env, {"-Dx=1", "-Xfoo"}) == JNI_ERR, "-Xfoo refused");
    check(create(fn, &vm, &env, {"--foo"}) == JNI_ERR, "--foo refused");
    check(create(fn, &vm, &env, {"-XX:+NoSuchFlag"}) == JNI_EINVAL, "unknown -XX flag refused");
    check(create(fn, &vm, &env, {"-XX:MaxHeapSize=lots"}, true) == JNI_EINVAL, "bad -XX value refused");
    check(create(fn, &vm, &env, {"-XX:UseG1GC=1"}, true) == JNI_EINVAL, "boolean -XX flag with a value refused");
    // Checks that the nine refused creations never wrote the out-parameters, which still hold the
    // nullptr they started with.
    check(vm == nullptr && env == nullptr, "a refused creation hands out nothing");
    // The same unrecognized options that failed earlier now pass because ignoreUnrecognized is
    // true. The parent expects them in the record's "ignored" list. The class path option comes
    // last, so the parent's prefix match of the options list does not depend on the temp path.
    check(create(fn, &vm, &env,
                 {"-Xmx512m", "-Xms16M", "-Dname=value with blanks", "-XX:+UseG1GC", "-XX:MaxRAMPercentage=50",
                  "-verbose:gc", "-ea", "-da:com.x...", "-javaagent:agent.jar=opt", "-Xfoo", "--foo",
                  "-XX:+NoSuchFlag", classPathOption()},
                 true) == JNI_OK,
          "valid options with unrecognized ones ignored");
    check(vm != nullptr && env != nullptr, "the JavaVM and the JNIEnv are handed out");
    JavaVM* second = nullptr;
    JNIEnv* secondEnv = nullptr;
    check(create(fn, &second, &secondEnv, {}) == JNI_EEXIST, "only one JVM per process");
    using CreatedFn = jint(JNICALL*)(JavaVM**, jsize, jsize*);
    // JNI_GetCreatedJavaVMs is looked up in the already loaded module, found by its path, so it
    // comes from the same instance that created the VM.
    auto created = reinterpret_cast<CreatedFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW((jrekit::kitDirectory() + L"jvm.dll").c_str()), "JNI_GetCreatedJavaVMs")));
    JavaVM* found = nullptr;
    jsize count = 0;
    check(created && created(&found, 1, &count) == JNI_OK && count == 1 && found == vm, "JNI_GetCreatedJavaVMs");
    // Creation asked for 1.8, yet the environment reports JNI_VERSION_10.
    check(env->GetVersion() == JNI_VERSION_10, "GetVersion");
    check(vm->DestroyJavaVM() == JNI_OK, "DestroyJavaVM");
    // After DestroyJavaVM a further creation gives JNI_ERR, not JNI_EEXIST, which is the last
    // result in the parent's list.
    check(create(fn, &second, &secondEnv, {}) == JNI_ERR, "no second JVM after DestroyJavaVM");
    return failures ? 1 : 0;
}

// Runs against a script that drops the class ACLHandling, changes the declared signature of
// FileVersion.compare0 to one String parameter, and drops Common.initFromLauncher. The parent
// expects three registerNatives records: the rejection, the match and the undeclared name.
int childRegister() {
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {classPathOption()}) == JNI_OK, "create");
    check(env->FindClass((kPkg + "ACLHandling").c_str()) == nullptr, "a dropped class is not found");
    check(env->ExceptionCheck() == JNI_TRUE, "NoClassDefFoundError pending");
    check(stringForm(env, env->ExceptionOccurred()) ==
              u"java.lang.NoClassDefFoundError: com/corvolane/runtime/installer/platform/win32/ACLHandling",
          "NoClassDefFoundError's string form");
    env->ExceptionClear();
    // Registers the two-String signature the test's native really has, which no longer matches the
    // altered declaration, so a negative result is required.
    check(registerOne(env, "FileVersion", "compare0", "(Ljava/lang/String;Ljava/lang/String;)I",
                      reinterpret_cast<void*>(fakeCompare)) < 0,
          "a signature that differs from the (altered) declaration is rejected");
    check(env->ExceptionCheck() == JNI_TRUE, "NoSuchMethodError pending after the rejection");
    check(stringForm(env, env->ExceptionOccurred()) ==
              u"java.lang.NoSuchMethodError: Method 'int com.corvolane.runtime.installer.platform.win32.FileVersion."
              u"compare0(java.lang.String, java.lang.String)' name or signature does not match",
          "the rejection's message");
    env->ExceptionClear();
    check(registerOne(env, "Misc", "getEnvVarPairs0", "()[Ljava/lang/String;", reinterpret_cast<void*>(fakeEnvPairs)) ==
              0,
          "a matching record registers");
    // An undeclared name must also be rejected. Its pending error is cleared so that the next
    // FindClass does not run with an exception pending.
    check(registerOne(env, "Misc", "noSuchNative0", "()V", reinterpret_cast<void*>(fakeEnvPairs)) < 0,
          "an undeclared name is rejected");
    env->ExceptionClear();
    jclass common = env->FindClass((kPkg + "Common").c_str());
    check(common && env->GetStaticMethodID(common, "initFromLauncher", "(Z)V") == nullptr,
          "a dropped method is not found");
    env->ExceptionClear();
    // Checks that dropping one class leaves the rest of the script's class set usable.
    check(env->FindClass("com/velto/Controller") != nullptr, "other application classes exist");
    check(vm->DestroyJavaVM() == JNI_OK, "DestroyJavaVM");
    return failures ? 1 : 0;
}

// Registers six natives, presets WinDel.externalExecutable for the script's "field" step, then
// calls the script's main with "true" and a two-unit non-ASCII string. The script is expected to
// end main with an exception, which is printed as STRING FORM and then described.
int childMain() {
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {classPathOption()}) == JNI_OK, "create");
    check(registerOne(env, "FileVersion", "compare0", "(Ljava/lang/String;Ljava/lang/String;)I",
                      reinterpret_cast<void*>(fakeCompare)) == 0,
          "register compare0");
    check(registerOne(env, "Win32CommunicationBackend", "writeDataBlock0", "(J[B)Z",
                      reinterpret_cast<void*>(fakeWriteBlock)) == 0,
          "register writeDataBlock0");
    check(registerOne(env, "ShellLink", "changeNotify0", "([B[B)Z", reinterpret_cast<void*>(fakeChangeNotify)) == 0,
          "register changeNotify0");
    check(registerOne(env, "WinGuiHelper", "getHwnd0", "(Ljava/lang/reflect/Method;Ljava/lang/Object;)J",
                      reinterpret_cast<void*>(fakeGetHwnd)) == 0,
          "register getHwnd0");
    check(registerOne(env, "Misc", "getEnvVarPairs0", "()[Ljava/lang/String;", reinterpret_cast<void*>(fakeEnvPairs)) ==
              0,
          "register getEnvVarPairs0");
    check(registerOne(env, "Registry", "getValue0", "(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;",
                      reinterpret_cast<void*>(fakeGetValue)) == 0,
          "register getValue0");
    jclass winDel = env->FindClass("com/velto/runtime/util/WinDel");
    jfieldID field = env->GetStaticFieldID(winDel, "externalExecutable", "Ljava/lang/String;");
    check(field != nullptr, "WinDel.externalExecutable");
    // Sets the field before main runs, so that a later "field" step in the script can read back
    // the value "C:\setup.exe".
    env->SetStaticObjectField(winDel, field, env->NewStringUTF("C:\\setup.exe"));
    jclass launcher = env->FindClass("com/corvolane/runtime/launcher/WinLauncher");
    jmethodID main = env->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V");
    jobjectArray args = env->NewObjectArray(2, env->FindClass("java/lang/String"), nullptr);
    env->SetObjectArrayElement(args, 0, env->NewStringUTF("true"));
    const jchar wide[] = {u'\u00e9', u'\u4e2d'};
    env->SetObjectArrayElement(args, 1, env->NewString(wide, 2));
    env->CallStaticVoidMethod(launcher, main, args);
    check(env->ExceptionCheck() == JNI_TRUE, "the exception leaves main");
    jthrowable e = env->ExceptionOccurred();
    // The exception's string form through a toString id of java/lang/String.
    std::string form;
    for (char16_t c : stringForm(env, e)) {
        char buf[8];
        std::snprintf(buf, sizeof buf, c < 0x80 ? "%c" : "\\u%04x", static_cast<unsigned>(c));
        form += buf;
    }
    std::fprintf(stderr, "STRING FORM: %s\n", form.c_str());
    std::fflush(stderr);
    // Besides printing, ExceptionDescribe is expected to leave a "describe" trace record and to
    // clear the exception, which the next check confirms.
    env->ExceptionDescribe();
    check(env->ExceptionCheck() == JNI_FALSE, "ExceptionDescribe clears the exception");
    check(vm->DestroyJavaVM() == JNI_OK, "DestroyJavaVM");
    return failures ? 1 : 0;
}

int childUnimplemented() {
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {}) == JNI_OK, "create");
    env->functions->GetStaticFloatField(env, nullptr, nullptr);
    return 3;  // not reached
}

// The only way to obtain a va_list for CallStaticBooleanMethodV is from a variadic function, so
// this wrapper forwards its own arguments.
jboolean callBooleanV(JNIEnv* env, jclass cls, jmethodID m, ...) {
    va_list a;
    va_start(a, m);
    const jboolean r = env->CallStaticBooleanMethodV(cls, m, a);
    va_end(a);
    return r;
}

int childForms() {
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {classPathOption()}) == JNI_OK, "create");
    jclass firstRun = env->FindClass("com/corvolane/runtime/launcher/FirstRun");
    jmethodID m = env->GetStaticMethodID(firstRun, "firstRun", "()Z");
    check(m != nullptr, "firstRun");
    // The varargs, va_list and jvalue forms each reach the script's firstRun handler, which
    // returns false. Together with the splash call below, that makes the four "call" records the
    // parent counts.
    check(env->CallStaticBooleanMethod(firstRun, m) == JNI_FALSE, "varargs form");
    check(callBooleanV(env, firstRun, m) == JNI_FALSE, "va_list form");
    // Passing a null jvalue array is valid here only because firstRun takes no arguments.
    check(env->CallStaticBooleanMethodA(firstRun, m, nullptr) == JNI_FALSE, "jvalue form");
    jclass splash = env->FindClass("com/velto/runtime/WinLauncher");
    jmethodID init = env->GetStaticMethodID(
        splash, "initAwtSplashConfig", "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V");
    jstring s = env->NewStringUTF("text");
    // Fourteen arguments of mixed types through varargs. The null is the third String, which the
    // trace is expected to show as null at the same position.
    env->CallStaticVoidMethod(splash, init, JNI_TRUE, JNI_FALSE, s, 20, -3, s, 8, 500, nullptr, 1, 2, s, 3, 4);
    check(!env->ExceptionCheck(), "initAwtSplashConfig");
    check(vm->DestroyJavaVM() == JNI_OK, "DestroyJavaVM");
    return failures ? 1 : 0;
}

int childThreads() {
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {classPathOption()}) == JNI_OK, "create");
    jclass launcher = env->FindClass("com/corvolane/runtime/launcher/WinLauncher");
    jmethodID main = env->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V");
    // The script's main starts a user thread named worker and a daemon thread named forever, and
    // returns without waiting for either.
    env->CallStaticVoidMethod(launcher, main, env->NewObjectArray(0, env->FindClass("java/lang/String"), nullptr));
    check(!env->ExceptionCheck(), "main returns");
    // Another thread attaches, finds its own environment and detaches.
    struct Result {
        JavaVM* vm;
        jint before, attach, after, detach;
        bool found;
    } r{vm, 0, 0, 0, 0, false};
    HANDLE h = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* r = static_cast<Result*>(p);
            void* e = nullptr;
            // Before the thread attaches, GetEnv is expected to answer JNI_EDETACHED. After
            // AttachCurrentThreadAsDaemon it must hand back the same JNIEnv that the attach
            // returned.
            r->before = r->vm->GetEnv(&e, JNI_VERSION_1_8);
            JNIEnv* env = nullptr;
            r->attach = r->vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr);
            r->after = r->vm->GetEnv(&e, JNI_VERSION_1_8);
            r->found = e == env && env->FindClass("com/velto/Controller") != nullptr;
            r->detach = r->vm->DetachCurrentThread();
            return 0;
        },
        &r, 0, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    check(r.before == JNI_EDETACHED && r.attach == JNI_OK && r.after == JNI_OK && r.found && r.detach == JNI_OK,
          "attach, GetEnv and detach on another thread");
    // A thread attached as a non-daemon keeps DestroyJavaVM waiting until it detaches.
    struct Pending {
        JavaVM* vm;
        HANDLE attached;
    } p{vm, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE late = CreateThread(
        nullptr, 0,
        [](void* arg) -> DWORD {
            auto* p = static_cast<Pending*>(arg);
            JNIEnv* env = nullptr;
            // The thread name "late" is what the parent looks for in the "destroyWaits" and
            // "detach" records.
            JavaVMAttachArgs args{JNI_VERSION_1_8, const_cast<char*>("late"), nullptr};
            p->vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args);
            SetEvent(p->attached);
            // Detach once DestroyJavaVM reports that it waits (or has ended without waiting).
            const std::wstring trace = tempDir() + L"jrekit-test.trace";
            while (jrekit::traceLines(trace, "destroyWaits").empty() && jrekit::traceLines(trace, "destroy").empty())
                Sleep(10);
            p->vm->DetachCurrentThread();
            return 0;
        },
        &p, 0, nullptr);
    WaitForSingleObject(p.attached, INFINITE);
    check(vm->DestroyJavaVM() == JNI_OK, "DestroyJavaVM");
    WaitForSingleObject(late, INFINITE);
    return failures ? 1 : 0;
}

int childExit() {
    // System.exit runs the program's exit handlers, as the C runtime's exit does.
    std::atexit([] {
        std::fprintf(stderr, "EXIT HANDLER RAN\n");
        std::fflush(stderr);
    });
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {classPathOption()}) == JNI_OK, "create");
    jclass launcher = env->FindClass("com/corvolane/runtime/launcher/WinLauncher");
    jmethodID main = env->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V");
    env->CallStaticVoidMethod(launcher, main, env->NewObjectArray(0, env->FindClass("java/lang/String"), nullptr));
    return 3;  // not reached: the script ends the process
}

// Registers eight natives, lets the script show a window from main and hide it in
// startupPerformed, then calls firstRun. There, the caching native's second call uses a stale
// reference, and the process is expected to end with code 97 and no failed checks.
int childMore() {
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {classPathOption()}) == JNI_OK, "create");
    check(registerOne(env, "VistaFileChooser", "displayDialog0",
                      "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IIZLjava/lang/String;"
                      "[Ljava/lang/String;[Ljava/lang/String;I[Ljava/lang/String;[Z)[Ljava/lang/String;",
                      reinterpret_cast<void*>(fakeDisplayDialog)) == 0,
          "register displayDialog0");
    check(registerOne(env, "Misc", "terminateProcesses0", "([IZI)I", reinterpret_cast<void*>(fakeTerminate)) == 0,
          "register terminateProcesses0");
    check(registerOne(env, "Registry", "setValue0", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/Object;II)Z",
                      reinterpret_cast<void*>(fakeSetValue)) == 0,
          "register setValue0");
    check(registerOne(env, "ObjectPicker", "show0",
                      "(ZZZZZ)[Lcom/corvolane/runtime/installer/platform/win32/ObjectPicker$Result;",
                      reinterpret_cast<void*>(fakePicker)) == 0,
          "register show0");
    check(registerOne(env, "Misc", "getWindowTitle0", "(I)Ljava/lang/String;", reinterpret_cast<void*>(fakeWindowTitle)) ==
              0,
          "register getWindowTitle0");
    check(registerOne(env, "Misc", "getFreeDiskSpace0", "(Ljava/lang/String;)J",
                      reinterpret_cast<void*>(fakeLeakyFreeSpace)) == 0,
          "register getFreeDiskSpace0");
    check(registerOne(env, "Misc", "getPhysicalMemory0", "()J", reinterpret_cast<void*>(fakeCachingMemory)) == 0,
          "register getPhysicalMemory0");
    check(registerOne(env, "WinGuiHelper", "getHwnd0", "(Ljava/lang/reflect/Method;Ljava/lang/Object;)J",
                      reinterpret_cast<void*>(fakeGetHwnd)) == 0,
          "register getHwnd0");
    jclass launcher = env->FindClass("com/corvolane/runtime/launcher/WinLauncher");
    jmethodID main = env->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V");
    env->CallStaticVoidMethod(launcher, main, env->NewObjectArray(0, env->FindClass("java/lang/String"), nullptr));
    check(!env->ExceptionCheck(), "main returns");
    // The window is looked up by the class name and title the script uses, and it must be visible
    // after main returns.
    check(FindWindowW(L"JrekitFrame", L"Jrekit \u00c4 Window") != nullptr &&
              IsWindowVisible(FindWindowW(L"JrekitFrame", L"Jrekit \u00c4 Window")),
          "the script's window is shown");
    jclass controller = env->FindClass("com/velto/Controller");
    // The script's startupPerformed handler hides the window. The null String argument is expected
    // to reach it as null.
    env->CallStaticVoidMethod(controller, env->GetStaticMethodID(controller, "startupPerformed", "(Ljava/lang/String;)V"),
                              nullptr);
    check(!IsWindowVisible(FindWindowW(L"JrekitFrame", L"Jrekit \u00c4 Window")), "the script's window is hidden");
    jmethodID firstRun = env->GetStaticMethodID(env->FindClass("com/corvolane/runtime/launcher/FirstRun"), "firstRun",
                                                "()Z");
    // Inside firstRun the leaky native runs once, then getPhysicalMemory0 runs twice. The second
    // of those is the tenth native call overall, and the parent expects only nine native records
    // before the stale reference ends the process.
    env->CallStaticBooleanMethod(env->FindClass("com/corvolane/runtime/launcher/FirstRun"), firstRun);
    return 3;  // not reached: the stale reference ends the process
}

// Loads the splash library and jvm.dll from a runtime laid out by the helpers.
int childSplash() {
    // The runtime under jrekit-home is laid out by the parent test before this child starts.
    // Loading by full path checks where the helper put the libraries.
    const std::wstring bin = tempDir() + L"jrekit-home\\bin";
    HMODULE splash = LoadLibraryW((bin + L"\\splashscreen.dll").c_str());
    check(splash != nullptr, "splashscreen.dll loads from bin");
    if (!splash) return 1;
    using Void = void (*)();
    using Load = int (*)(void*, int);
    auto init = reinterpret_cast<Void>(reinterpret_cast<void*>(GetProcAddress(splash, "SplashInit")));
    auto load = reinterpret_cast<Load>(reinterpret_cast<void*>(GetProcAddress(splash, "SplashLoadMemory")));
    auto close = reinterpret_cast<Void>(reinterpret_cast<void*>(GetProcAddress(splash, "SplashClose")));
    check(init && load && close, "the three splash functions");
    if (!init || !load || !close) return 1;
    init();
    // The array is four bytes including its terminator, but only three are passed. The parent
    // expects size 3 and a hash over exactly those bytes.
    char image[] = "abc";
    check(load(image, 3) == 1, "SplashLoadMemory");
    // SplashClose is called twice on purpose. The parent expects four splash records, with the
    // last one being SplashClose.
    close();
    close();
    // The invocation exports are only looked up here and not called, so this child never creates a
    // VM.
    HMODULE jvm = LoadLibraryW((bin + L"\\server\\jvm.dll").c_str());
    check(jvm && GetProcAddress(jvm, "JNI_CreateJavaVM") && GetProcAddress(jvm, "JNI_GetDefaultJavaVMInitArgs") &&
              GetProcAddress(jvm, "JNI_GetCreatedJavaVMs"),
          "jvm.dll in bin\\server exports the invocation functions");
    return failures ? 1 : 0;
}

// Another thread uses the main thread's JNIEnv instead of attaching.
int childForeignEnv() {
    // A JNIEnv belongs to the thread that created it. Using it from another thread is expected to
    // end the process with code 97 and the message "FindClass: JNIEnv of another thread".
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {}) == JNI_OK, "create");
    HANDLE h = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            static_cast<JNIEnv*>(p)->FindClass("java/lang/String");
            return 0;
        },
        env, 0, nullptr);
    WaitForSingleObject(h, INFINITE);
    return 3;  // not reached
}

// A native of the test writes outside a copy; the script's main calls it.
int childGuard(void* fn, bool string) {
    CreateFn create_ = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(create_, &vm, &env, {classPathOption()}) == JNI_OK, "create");
    check(registerOne(env, "FileVersion", "compare0", "(Ljava/lang/String;Ljava/lang/String;)I",
                      string ? fn : reinterpret_cast<void*>(fakeCompare)) == 0,
          "register compare0");
    check(registerOne(env, "Win32CommunicationBackend", "writeDataBlock0", "(J[B)Z",
                      string ? reinterpret_cast<void*>(fakeWriteBlock) : fn) == 0,
          "register writeDataBlock0");
    jclass launcher = env->FindClass("com/corvolane/runtime/launcher/WinLauncher");
    jmethodID main = env->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V");
    env->CallStaticVoidMethod(launcher, main, env->NewObjectArray(0, env->FindClass("java/lang/String"), nullptr));
    check(!env->ExceptionCheck(), "main returns");
    check(vm->DestroyJavaVM() == JNI_OK, "DestroyJavaVM");
    return failures ? 1 : 0;
}

// A virtual call whose receiver is no instance of the method's class.
int childWrongReceiver() {
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {}) == JNI_OK, "create");
    jmethodID hwnd = env->GetMethodID(env->FindClass("jrekit/Peer"), "hwnd", "()J");
    check(hwnd != nullptr, "jrekit/Peer.hwnd");
    env->CallLongMethod(env->NewStringUTF("no peer"), hwnd);
    return 3;  // not reached
}

// Calls into Java followed by JNI calls with and without the check, and a
// call made with an exception pending.
int childExceptionChecks() {
    // The parent expects exactly two warnings and five calls of firstRun. The first three calls
    // are each followed by a check (ExceptionCheck, ExceptionOccurred, ExceptionClear), so the
    // FindClass after each does not warn.
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {classPathOption()}) == JNI_OK, "create");
    jclass firstRun = env->FindClass("com/corvolane/runtime/launcher/FirstRun");
    jmethodID m = env->GetStaticMethodID(firstRun, "firstRun", "()Z");
    // Checked: no warning.
    env->CallStaticBooleanMethod(firstRun, m);
    check(env->ExceptionCheck() == JNI_FALSE, "no exception");
    env->FindClass("java/lang/String");
    env->CallStaticBooleanMethod(firstRun, m);
    env->ExceptionOccurred();
    env->FindClass("java/lang/String");
    env->CallStaticBooleanMethod(firstRun, m);
    env->ExceptionClear();
    env->FindClass("java/lang/String");
    // Unchecked: a function JNI allows with an exception pending does not
    // count as the check, the next other call warns once.
    jclass string = env->FindClass("java/lang/String");
    // DeleteLocalRef is allowed with an exception pending and does not count as a check. The next
    // call, FindClass for Integer, is expected to warn once, and the FindClass for Object after it
    // is expected to stay silent.
    env->CallStaticBooleanMethod(firstRun, m);
    env->DeleteLocalRef(string);
    env->FindClass("java/lang/Integer");
    env->FindClass("java/lang/Object");
    // A call with an exception pending is carried out and warned about; the
    // exception stays pending.
    check(env->ExceptionCheck() == JNI_FALSE, "nothing pending yet");
    env->ThrowNew(env->FindClass("java/lang/IllegalStateException"), "pending");
    const jboolean r = env->CallStaticBooleanMethod(firstRun, m);
    check(r == JNI_FALSE, "the call was carried out (the script returns false)");
    check(env->ExceptionCheck() == JNI_TRUE, "the exception is still pending");
    env->ExceptionClear();
    check(vm->DestroyJavaVM() == JNI_OK, "DestroyJavaVM");
    return failures ? 1 : 0;
}

// Static initialisers run inside the first FindClass of their class.
int childStaticInit() {
    // The script's static block for WinDel adds one mark and the block for FirstRun throws. The
    // parent expects two staticInit records and a single mark, even though WinDel is looked up
    // twice.
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {classPathOption()}) == JNI_OK, "create");
    check(env->FindClass("com/velto/runtime/util/WinDel") != nullptr, "WinDel is found");
    check(env->ExceptionCheck() == JNI_FALSE, "its initialiser ran without an exception");
    check(env->FindClass("com/velto/runtime/util/WinDel") != nullptr, "WinDel is found again");
    // The first failing lookup raises ExceptionInInitializerError. After it is cleared, a second
    // lookup must not run the initialiser again and instead raises NoClassDefFoundError naming the
    // class with dots.
    check(env->FindClass("com/corvolane/runtime/launcher/FirstRun") == nullptr, "a throwing initialiser fails FindClass");
    check(stringForm(env, env->ExceptionOccurred()) == u"java.lang.ExceptionInInitializerError",
          "ExceptionInInitializerError pending");
    env->ExceptionClear();
    check(env->FindClass("com/corvolane/runtime/launcher/FirstRun") == nullptr, "the class stays unusable");
    check(stringForm(env, env->ExceptionOccurred()) ==
              u"java.lang.NoClassDefFoundError: Could not initialize class com.corvolane.runtime.launcher.FirstRun",
          "NoClassDefFoundError pending");
    env->ExceptionClear();
    check(vm->DestroyJavaVM() == JNI_OK, "DestroyJavaVM");
    return failures ? 1 : 0;
}

// Local references beyond the capacity of a frame, with and without asking for more.
int childLocalCapacity() {
    CreateFn fn = loadCreate();
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    check(create(fn, &vm, &env, {}) == JNI_OK, "create");
    // Creates n strings in the current frame. With deleteEach set, each reference is freed at
    // once, so the number of live references never exceeds one no matter how large n is.
    auto strings = [env](int n, bool deleteEach) {
        for (int i = 0; i < n; ++i) {
            jstring s = env->NewStringUTF("x");
            if (deleteEach) env->DeleteLocalRef(s);
        }
    };
    // A frame pushed with capacity 0 still allows 16 references, the base capacity the warning
    // names. Exactly 16 stays silent. The MARK line on standard error separates this part of the
    // output from the rest.
    env->PushLocalFrame(0);
    strings(16, false);
    std::fprintf(stderr, "MARK sixteen\n");
    std::fflush(stderr);
    env->PopLocalFrame(nullptr);
    // Frames of 40 with 40 references, 100 after EnsureLocalCapacity(100), and 1000 deleted one by
    // one all stay within capacity and are expected not to warn.
    env->PushLocalFrame(40);
    strings(40, false);
    env->PopLocalFrame(nullptr);
    env->PushLocalFrame(0);
    check(env->EnsureLocalCapacity(100) == JNI_OK, "EnsureLocalCapacity");
    strings(100, false);
    env->PopLocalFrame(nullptr);
    env->PushLocalFrame(0);
    strings(1000, true);
    env->PopLocalFrame(nullptr);
    // The one frame that goes beyond: seventeen without asking, a warning once.
    env->PushLocalFrame(0);
    // The seventeenth live reference of a capacity-0 frame is expected to trigger the single
    // warning "local refs: 17, exceeds capacity: 16". The remaining 23 are expected not to warn
    // again.
    strings(40, false);
    env->PopLocalFrame(nullptr);
    check(vm->DestroyJavaVM() == JNI_OK, "DestroyJavaVM");
    return failures ? 1 : 0;
}

// jvm.dll in bin\server of a laid-out runtime loads only once bin is part of
// the DLL search (run from a copy of this program outside the kit directory).
int childRuntimeLibrary() {
    const std::wstring bin = tempDir() + L"jrekit-home\\bin";
    const std::wstring jvm = bin + L"\\server\\jvm.dll";
    // GetLastError is read right after the failed load, before any other call can overwrite it.
    // ERROR_MOD_NOT_FOUND is expected because a library jvm.dll needs is found only through bin.
    HMODULE lone = LoadLibraryW(jvm.c_str());
    const DWORD error = GetLastError();
    check(lone == nullptr && error == ERROR_MOD_NOT_FOUND, "without bin in the DLL search jvm.dll does not load");
    // SetDllDirectoryW adds bin to the search that the following LoadLibraryW uses for jvm.dll's
    // own dependencies.
    check(SetDllDirectoryW(bin.c_str()) != 0, "SetDllDirectoryW");
    check(LoadLibraryW(jvm.c_str()) != nullptr, "with bin in the DLL search jvm.dll loads");
    return failures ? 1 : 0;
}

// Dispatches on the name passed after --child. The five guard names share childGuard with
// different faulty natives, and an unknown name returns 4, which no test expects.
int runChild(const std::string& name) {
    if (name == "guardPastEnd") return childGuard(reinterpret_cast<void*>(writesPastTheEnd), false);
    if (name == "guardBeforeStart") return childGuard(reinterpret_cast<void*>(writesBeforeTheStart), true);
    if (name == "guardCritical") return childGuard(reinterpret_cast<void*>(writesPastTheCriticalEnd), false);
    if (name == "guardUnreleased") return childGuard(reinterpret_cast<void*>(writesPastTheEndAndKeeps), false);
    if (name == "guardWithin") return childGuard(reinterpret_cast<void*>(writesWithin), false);
    if (name == "wrongReceiver") return childWrongReceiver();
    if (name == "exceptionChecks") return childExceptionChecks();
    if (name == "staticInit") return childStaticInit();
    if (name == "localCapacity") return childLocalCapacity();
    if (name == "runtimeLibrary") return childRuntimeLibrary();
    if (name == "options") return childOptions();
    if (name == "register") return childRegister();
    if (name == "main") return childMain();
    if (name == "unimplemented") return childUnimplemented();
    if (name == "forms") return childForms();
    if (name == "threads") return childThreads();
    if (name == "exit") return childExit();
    if (name == "more") return childMore();
    if (name == "splash") return childSplash();
    if (name == "foreignEnv") return childForeignEnv();
    return 4;
}

// ---- the parent side -----------------------------------------------------------------

struct ChildResult {
    // Holds the child's exit code, or rig::kNotStarted when the process could not be started, in
    // which case err stays empty.
    DWORD code = 0;
    std::string err;
};

class StandInJvm : public ::testing::Test {
protected:
    // The trace, script and standard-error files all share the base name jrekit-test in the temp
    // directory. childOptions' class path and childThreads' polling loop build the same names.
    std::wstring trace, script, errFile;

    void SetUp() override {
        const std::wstring base = tempDir() + L"jrekit-test";
        trace = base + L".trace";
        script = base + L".jar";
        errFile = base + L".err";
        // Deleting the trace and script keeps records and scenarios of an earlier test from
        // showing up in this one. The error file needs no deletion because run opens it with
        // CREATE_ALWAYS.
        DeleteFileW(trace.c_str());
        DeleteFileW(script.c_str());
        jrekit::setTraceFile(trace);
    }

    ChildResult run(const char* scenario, const std::wstring& program = ownPath(), const wchar_t* cwd = nullptr) {
        // An inheritable handle, so that the child can be given the file as its standard error.
        // The parent closes its copy only after the child has ended, and only then reads the text.
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE err = CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        std::wstring cmd = L"\"" + program + L"\" --child ";
        // Scenario names are ASCII, so widening each char unit by unit gives the right wide
        // string.
        for (const char* c = scenario; *c; ++c) cmd.push_back(static_cast<wchar_t>(*c));
        ChildResult r;
        r.code = rig::runAndWait(cmd, err, rig::kChildTimeoutMs, cwd);
        CloseHandle(err);
        if (r.code == rig::kNotStarted) return r;
        r.err = jrekit::readText(errFile);
        return r;
    }

    // Returns the trace lines of one event type in the order written. The index-based assertions
    // below depend on that order.
    std::vector<std::string> events(const std::string& ev) { return jrekit::traceLines(trace, ev); }
    // True when any line of the event type contains the fragment. This is a substring match, so a
    // fragment can pin down several adjacent JSON fields at once.
    bool has(const std::string& ev, const std::string& part) {
        for (const std::string& line : events(ev))
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(StandInJvm, RefusesWhatAJvmRefusesAndCreatesOneVmPerProcess) {
    ChildResult r = run("options");
    ASSERT_EQ(r.code, 0u) << r.err;
    std::vector<std::string> inits = events("init");
    // One result per create call in childOptions, in the same order, as JNI codes: -3
    // JNI_EVERSION, -6 JNI_EINVAL, -1 JNI_ERR, 0 JNI_OK, -5 JNI_EEXIST.
    const char* const results[] = {"-3", "-6", "-6", "-6", "-1", "-1", "-6", "-6", "-6", "0", "-5", "-1"};
    ASSERT_EQ(inits.size(), std::size(results));
    for (size_t i = 0; i < inits.size(); ++i)
        EXPECT_NE(inits[i].find(std::string("\"result\":") + results[i]), std::string::npos) << inits[i];
    // The second record belongs to the first -Xmx12q attempt, and its message must also reach the
    // child's standard error.
    EXPECT_NE(inits[1].find("\"error\":\"Invalid maximum heap size: -Xmx12q\""), std::string::npos) << inits[1];
    EXPECT_NE(r.err.find("Invalid maximum heap size: -Xmx12q"), std::string::npos) << r.err;
    // Every option in order, the flag, and the options the flag let pass.
    EXPECT_NE(inits[9].find("\"options\":[\"-Xmx512m\",\"-Xms16M\",\"-Dname=value with blanks\",\"-XX:+UseG1GC\","
                            "\"-XX:MaxRAMPercentage=50\",\"-verbose:gc\",\"-ea\",\"-da:com.x...\","
                            "\"-javaagent:agent.jar=opt\",\"-Xfoo\",\"--foo\",\"-XX:+NoSuchFlag\""),
              std::string::npos)
        << inits[9];
    EXPECT_NE(inits[9].find("\"ignoreUnrecognized\":true,\"ignored\":[\"-Xfoo\",\"--foo\",\"-XX:+NoSuchFlag\"]"),
              std::string::npos)
        << inits[9];
    // Of the twelve creations, only one produced a VM, so exactly one destroy record is expected.
    EXPECT_EQ(events("destroy").size(), 1u);
}

TEST_F(StandInJvm, RegisterNativesChecksNamesAndSignaturesAgainstTheDeclarations) {
    // Drops a class, narrows compare0's declaration to one String parameter, and drops the static
    // method initFromLauncher, so that childRegister's expectations hold.
    ASSERT_TRUE(jrekit::writeScript(script,
                                    "drop class ACLHandling\n"
                                    "native FileVersion compare0 (Ljava/lang/String;)I\n"
                                    "drop method com/corvolane/runtime/installer/platform/win32/Common "
                                    "initFromLauncher\n"));
    ChildResult r = run("register");
    ASSERT_EQ(r.code, 0u) << r.err;
    std::vector<std::string> regs = events("registerNatives");
    ASSERT_EQ(regs.size(), 3u);
    // The first record is the rejection of compare0 against its altered declaration. The second is
    // the accepted getEnvVarPairs0 with its method list. The third is the undeclared name.
    EXPECT_NE(regs[0].find("\"result\":-1,\"rejected\":\"compare0\""), std::string::npos) << regs[0];
    EXPECT_NE(regs[1].find("\"methods\":[[\"getEnvVarPairs0\",\"()[Ljava/lang/String;\"]],\"result\":0"),
              std::string::npos)
        << regs[1];
    EXPECT_NE(regs[2].find("\"result\":-1"), std::string::npos) << regs[2];
    EXPECT_TRUE(has("classNotFound", "ACLHandling"));
    EXPECT_TRUE(has("methodNotFound", "\"method\":\"initFromLauncher\",\"sig\":\"(Z)V\",\"static\":true"));
}

TEST_F(StandInJvm, ScriptedMainCallsRegisteredNativesWithTypedArgumentsAndThrows) {
    // Each native step becomes a call into the test's registered natives with the typed arguments
    // given in JSON. Misc.reboot0 is never registered, so its UnsatisfiedLinkError ends main
    // before the field step runs.
    ASSERT_TRUE(jrekit::writeScript(
        script,
        "on main\n"
        "  mark start\n"
        "  native FileVersion.compare0 [\"1.0\", \"10.2.3\"]\n"
        "  native Win32CommunicationBackend.writeDataBlock0 [2, \"00017f\"]\n"
        "  native ShellLink.changeNotify0 [{\"byte[]\":\"0102\"}, null]\n"
        "  native WinGuiHelper.getHwnd0 [{\"Method\":\"jrekit/Peer.hwnd()J\"}, {\"Peer\":4660}]\n"
        "  native Misc.getEnvVarPairs0\n"
        "  native Registry.getValue0 [4, \"k\", \"v\", 0]\n"
        "  native Registry.getValue0 [2, \"k\", \"v\", 0]\n"
        "  native Misc.reboot0\n"
        "  field WinDel.externalExecutable\n"
        "end\n"));
    ChildResult r = run("main");
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_TRUE(has("call", "\"method\":\"main\",\"sig\":\"([Ljava/lang/String;)V\",\"args\":[{\"String[]\":[\"true\","
                            "\"\\u00e9\\u4e2d\"]}]"));
    std::vector<std::string> natives = events("native");
    // Eight native records: seven registered calls, including getValue0 twice, and the
    // unregistered reboot0.
    ASSERT_EQ(natives.size(), 8u);
    // 36 is 3 * 10 + 6, from the lengths of "1.0" and "10.2.3" in fakeCompare.
    EXPECT_NE(natives[0].find("\"args\":[\"1.0\",\"10.2.3\"],\"result\":36"), std::string::npos) << natives[0];
    // The handle 2 is added to each of 00 01 7f, which gives 02 03 81.
    EXPECT_NE(natives[1].find("\"result\":true,\"after\":[2,{\"byte[]\":\"020381\"}]"), std::string::npos)
        << natives[1];
    EXPECT_NE(natives[2].find("\"result\":false,\"after\":[{\"byte[]\":\"0102\"},null]"), std::string::npos)
        << natives[2];
    EXPECT_NE(natives[3].find("\"result\":4660"), std::string::npos) << natives[3];
    EXPECT_NE(natives[4].find("\"result\":{\"String[]\":[\"A=1\",\"B=\\u0101\"]}"), std::string::npos) << natives[4];
    EXPECT_NE(natives[5].find("\"result\":{\"Integer\":1234}"), std::string::npos) << natives[5];
    EXPECT_NE(natives[6].find("\"result\":{\"WinRegistry$ExpandString\":\"%TEMP%\\\\x\"}"), std::string::npos)
        << natives[6];
    EXPECT_NE(natives[7].find("\"error\":\"UnsatisfiedLinkError\""), std::string::npos) << natives[7];
    EXPECT_NE(natives[7].find("\"exception\":\"java.lang.UnsatisfiedLinkError"), std::string::npos) << natives[7];
    // The unregistered native's error ends main: the field step and the throw are not reached.
    EXPECT_TRUE(events("field").empty());
    EXPECT_TRUE(has("describe", "java.lang.UnsatisfiedLinkError: com.corvolane.runtime.installer.platform.win32.Misc.reboot0()V"));
    EXPECT_NE(r.err.find("STRING FORM: java.lang.UnsatisfiedLinkError: "
                         "com.corvolane.runtime.installer.platform.win32.Misc.reboot0()V"),
              std::string::npos)
        << r.err;
}

TEST_F(StandInJvm, AKeptResultIsTheArgumentOfLaterNativesInAnyThread) {
    // main keeps the 4660 that getHwnd0 returns, starts thread user, and waits for its mark. Both
    // threads then pass the kept value as the handle, so the numbers show that it crossed threads.
    ASSERT_TRUE(jrekit::writeScript(
        script,
        "on main\n"
        "  native WinGuiHelper.getHwnd0 [{\"Method\":\"jrekit/Peer.hwnd()J\"}, {\"Peer\":4660}]\n"
        "  keep handle\n"
        "  start user\n"
        "  wait used\n"
        "  native Win32CommunicationBackend.writeDataBlock0 [{\"Kept\": \"handle\"}, \"00\"]\n"
        "  throw java.lang.IllegalStateException: done\n"
        "end\n"
        "thread user\n"
        "  native Win32CommunicationBackend.writeDataBlock0 [{\"Kept\": \"handle\"}, \"01\"]\n"
        "  mark used\n"
        "end\n"));
    ChildResult r = run("main");
    ASSERT_EQ(r.code, 0u) << r.err;
    std::vector<std::string> natives = events("native");
    // Three records: the getHwnd0 that produced the handle, then the user thread's write, which is
    // ordered first by the wait, and then main's write.
    ASSERT_EQ(natives.size(), 3u);
    // The test's writeDataBlock0 adds the handle to each byte: 4660 is 0x1234.
    EXPECT_NE(natives[1].find("\"args\":[4660,{\"byte[]\":\"01\"}],\"result\":true,\"after\":[4660,{\"byte[]\":\"35\"}]"),
              std::string::npos) << natives[1];
    EXPECT_NE(natives[2].find("\"after\":[4660,{\"byte[]\":\"34\"}]"), std::string::npos) << natives[2];
}

TEST_F(StandInJvm, KeepingWithoutANumberResultEndsTheProcess) {
    ASSERT_TRUE(jrekit::writeScript(script,
                                    "on main\n"
                                    "  native Misc.getEnvVarPairs0\n"
                                    "  keep pairs\n"
                                    "end\n"));
    ChildResult r = run("main");
    EXPECT_EQ(r.code, 97u);
    EXPECT_NE(r.err.find("keep follows a native step with a number result"), std::string::npos) << r.err;
}

TEST_F(StandInJvm, ScriptReadsTheStaticFieldAndItsExceptionLeavesMain) {
    ASSERT_TRUE(jrekit::writeScript(script,
                                    "on main\n"
                                    "  field WinDel.externalExecutable\n"
                                    "  throw java.lang.IllegalStateException: boom \xc3\xa4\n"
                                    "  mark not reached\n"
                                    "end\n"));
    ChildResult r = run("main");
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_TRUE(has("setField", "\"field\":\"externalExecutable\",\"value\":\"C:\\\\setup.exe\""));
    EXPECT_TRUE(has("field", "\"value\":\"C:\\\\setup.exe\""));
    EXPECT_TRUE(has("describe", "\"text\":\"java.lang.IllegalStateException: boom \\u00e4\""));
    EXPECT_TRUE(events("mark").empty());
    EXPECT_NE(r.err.find("STRING FORM: java.lang.IllegalStateException: boom \\u00e4"), std::string::npos) << r.err;
}

TEST_F(StandInJvm, AnUnimplementedSlotEndsTheProcessNamingIt) {
    ChildResult r = run("unimplemented");
    EXPECT_EQ(r.code, 97u);
    EXPECT_NE(r.err.find("GetStaticFloatField"), std::string::npos) << r.err;
    EXPECT_TRUE(has("fatal", "GetStaticFloatField"));
}

TEST_F(StandInJvm, AJniEnvUsedOnAnotherThreadEndsTheProcess) {
    ChildResult r = run("foreignEnv");
    EXPECT_EQ(r.code, 97u);
    EXPECT_NE(r.err.find("FindClass: JNIEnv of another thread"), std::string::npos) << r.err;
}

TEST_F(StandInJvm, AllThreeCallFormsReachTheScript) {
    ASSERT_TRUE(jrekit::writeScript(script, "on firstRun\n  return false\nend\n"));
    ChildResult r = run("forms");
    ASSERT_EQ(r.code, 0u) << r.err;
    // Three calls of firstRun through the three call forms, plus one call of initAwtSplashConfig.
    EXPECT_EQ(events("call").size(), 4u);
    EXPECT_TRUE(has("call", "\"method\":\"initAwtSplashConfig\"") &&
                has("call", "\"args\":[true,false,\"text\",20,-3,\"text\",8,500,null,1,2,\"text\",3,4]"));
}

TEST_F(StandInJvm, DestroyWaitsForUserThreadsButNotForDaemons) {
    // The worker waits for the DestroyJavaVM mark before it finishes, and the daemon thread
    // forever sleeps far longer than the test runs. DestroyJavaVM must wait for user threads but
    // return despite the daemon.
    ASSERT_TRUE(jrekit::writeScript(script,
                                    "on main\n"
                                    "  start worker\n"
                                    "  start forever\n"
                                    "  mark main done\n"
                                    "end\n"
                                    "thread worker\n"
                                    "  wait DestroyJavaVM\n"
                                    "  mark worker done\n"
                                    "end\n"
                                    "thread forever daemon\n"
                                    "  sleep 100000000\n"
                                    "end\n"));
    ChildResult r = run("threads");
    ASSERT_EQ(r.code, 0u) << r.err;
    const std::vector<std::string> all = jrekit::traceLines(trace);
    size_t workerDone = 0, destroy = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].find("\"worker done\"") != std::string::npos) workerDone = i;
        // The closing quote after destroy keeps destroyWaits lines from matching. The last
        // matching index is kept.
        if (all[i].find("{\"ev\":\"destroy\"") == 0) destroy = i;
    }
    size_t lateDetached = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].find("{\"ev\":\"detach\",\"thread\":\"late\"") == 0) lateDetached = i;
    EXPECT_GT(workerDone, 0u);
    EXPECT_GT(destroy, workerDone);
    EXPECT_GT(destroy, lateDetached);
    EXPECT_GT(lateDetached, 0u);
    // The waiting record must list only the late thread, and the daemon attach from childThreads
    // must be recorded with "daemon":true.
    EXPECT_TRUE(has("destroyWaits", "\"threads\":[\"late\"]"));
    EXPECT_TRUE(has("attach", "\"daemon\":true"));
}

TEST_F(StandInJvm, ExitEndsTheProcessWithTheCode) {
    ASSERT_TRUE(jrekit::writeScript(script, "on main\n  exit 7\n  mark not reached\nend\n"));
    ChildResult r = run("exit");
    // The child's exit code is the script's exit argument, 7, not the 3 returned after main, which
    // shows the process ended inside the call.
    EXPECT_EQ(r.code, 7u) << r.err;
    EXPECT_NE(r.err.find("EXIT HANDLER RAN"), std::string::npos) << r.err;
    EXPECT_TRUE(has("exit", "\"code\":7"));
    EXPECT_TRUE(events("mark").empty());
}

TEST_F(StandInJvm, ArraysObjectsAndWindowsThroughScriptedNatives) {
    ASSERT_TRUE(jrekit::writeScript(
        script,
        "on main\n"
        "  native VistaFileChooser.displayDialog0 [-5, \"Title\", null, \"\", \"x\", 1, 2, true, \"extra\", "
        "[\"n0\", \"n1\"], [], 3, null, [true, false]]\n"
        "  native Misc.terminateProcesses0 [[10, 20], true, 3]\n"
        "  native Registry.setValue0 [1, \"k\", \"v\", {\"Integer\": 7}, 2, 0]\n"
        "  native Registry.setValue0 [1, \"k\", \"v\", \"text\", 1, 0]\n"
        "  native ObjectPicker.show0 [true, false, false, false, true]\n"
        "  native Misc.getWindowTitle0 [0]\n"
        "  window show Jrekit \xc3\x84 Window\n"
        "  native WinGuiHelper.getHwnd0 [{\"Method\":\"jrekit/Peer.hwnd()J\"}, {\"Window\":\"Jrekit \\u00c4 Window\"}]\n"
        "end\n"
        "on startupPerformed\n"
        "  window hide Jrekit \xc3\x84 Window\n"
        "end\n"
        "on firstRun\n"
        "  native Misc.getFreeDiskSpace0 [\"C:\\\\\"]\n"
        "  native Misc.getPhysicalMemory0\n"
        "  native Misc.getPhysicalMemory0\n"
        "  return true\n"
        "end\n"));
    ChildResult r = run("more");
    // Code 97 is expected because the stale cached reference in the tenth native call ends the
    // process. No "CHECK FAILED" line may precede it.
    EXPECT_EQ(r.code, 97u) << r.err;
    EXPECT_EQ(r.err.find("CHECK FAILED"), std::string::npos) << r.err;
    std::vector<std::string> natives = events("native");
    ASSERT_EQ(natives.size(), 9u) << r.err;  // the tenth call ends the process
    EXPECT_NE(natives[0].find("\"result\":{\"String[]\":[\"Title\",\"extra\",\"n1\",\"1001\"]}"), std::string::npos)
        << natives[0];
    // The checkbox array comes back inverted, as fakeDisplayDialog flips each state and copies it
    // back.
    EXPECT_NE(natives[0].find("{\"boolean[]\":[false,true]}]"), std::string::npos) << natives[0];
    // 133 is 10 + 20 + 100 + 3, and the int array is unchanged because fakeTerminate released it
    // with JNI_ABORT.
    EXPECT_NE(natives[1].find("\"result\":133,\"after\":[{\"int[]\":[10,20]},true,3]"), std::string::npos)
        << natives[1];
    EXPECT_NE(natives[2].find("\"result\":true"), std::string::npos) << natives[2];
    EXPECT_NE(natives[3].find("\"result\":true"), std::string::npos) << natives[3];
    EXPECT_NE(natives[4].find("\"result\":{\"ObjectPicker$Result[]\":[{\"ObjectPicker$Result\":[\"Alice\",null,"
                              "\"user\",null,\"S-1-5-21\"]}]}"),
              std::string::npos)
        << natives[4];
    EXPECT_NE(natives[5].find("\"result\":null"), std::string::npos) << natives[5];
    // The handle of the script's window, as the window's object hands it out.
    EXPECT_NE(natives[6].find("\"args\":[{\"Method\":\"jrekit/Peer.hwnd()J\"},{\"Peer\":"), std::string::npos)
        << natives[6];
    // The window's handle must be a real nonzero value. The fragment includes the comma after 0 so
    // that a handle beginning with 0 does not match.
    EXPECT_EQ(natives[6].find("\"result\":0,"), std::string::npos) << natives[6];
    EXPECT_NE(natives[6].find("\"result\":"), std::string::npos) << natives[6];
    EXPECT_TRUE(has("release", "\"function\":\"ReleaseIntArrayElements\",\"mode\":\"JNI_ABORT\""));
    EXPECT_TRUE(has("window", "\"action\":\"hide\",\"title\":\"Jrekit \\u00c4 Window\""));
    // The copy the native did not release, and the local reference it kept for a later call.
    EXPECT_TRUE(has("leak", "\"method\":\"" + kPkg + "Misc.getFreeDiskSpace0\",\"getter\":\"GetStringUTFChars\""));
    // natives[8] is the first getPhysicalMemory0 call, which caches the class and returns 1. Its
    // second call is the one that ends the process.
    EXPECT_NE(natives[8].find("\"result\":1"), std::string::npos) << natives[8];
    EXPECT_NE(r.err.find("GetSuperclass: reference used after it was deleted or its frame ended"), std::string::npos)
        << r.err;
    EXPECT_TRUE(has("fatal", "GetSuperclass"));
}

TEST_F(StandInJvm, SplashLibraryOfALaidOutRuntimeRecordsItsCalls) {
    // Lays out a runtime with jvm.dll in bin\server and with the splash library. The returned
    // directory, the one the helper probes, must be bin.
    const std::wstring probed =
        jrekit::layOutRuntime(tempDir() + L"jrekit-home", {.jvmSubdir = L"server", .splash = true});
    ASSERT_EQ(probed, tempDir() + L"jrekit-home\\bin");
    ChildResult r = run("splash");
    ASSERT_EQ(r.code, 0u) << r.err;
    const std::vector<std::string> splash = events("splash");
    // Four records: init, the load of the three bytes, and the two close calls.
    ASSERT_EQ(splash.size(), 4u);
    EXPECT_NE(splash[0].find("\"fn\":\"SplashInit\""), std::string::npos);
    // FNV-1a 64 of "abc".
    EXPECT_NE(splash[1].find("\"fn\":\"SplashLoadMemory\",\"size\":3,\"null\":false,\"fnv1a64\":\"e71fa2190541574b\""),
              std::string::npos)
        << splash[1];
    EXPECT_NE(splash[3].find("\"fn\":\"SplashClose\""), std::string::npos);
}

// ---- the checks a JVM makes with -Xcheck:jni ---------------------------------------------

struct GuardCase {
    const char* child;
    const char* fatal;  // part of the fatal record
};

// Inherits the fixture's SetUp and run, so each guard case gets fresh trace and script files.
class StandInJvmGuards : public StandInJvm, public ::testing::WithParamInterface<GuardCase> {};

// The script calls writeDataBlock0 with handle 2 and three bytes, then compare0. The first native
// that writes outside its copy ends the process, so exactly one fatal record must exist.
TEST_P(StandInJvmGuards, WritingOutsideACopyIsFatalAndNamesTheNative) {
    ASSERT_TRUE(jrekit::writeScript(script,
                                    "on main\n"
                                    "  native Win32CommunicationBackend.writeDataBlock0 [2, \"000102\"]\n"
                                    "  native FileVersion.compare0 [\"1.0\", \"2\"]\n"
                                    "end\n"));
    ChildResult r = run(GetParam().child);
    EXPECT_EQ(r.code, 97u) << r.err;
    const std::vector<std::string> fatal = events("fatal");
    ASSERT_EQ(fatal.size(), 1u) << r.err;
    EXPECT_NE(fatal[0].find(GetParam().fatal), std::string::npos) << fatal[0];
}

INSTANTIATE_TEST_SUITE_P(
    Copies, StandInJvmGuards,
    ::testing::Values(
        GuardCase{"guardPastEnd",
                  "ReleaseByteArrayElements: failed bounds check: the copy GetByteArrayElements handed out to the "
                  "native com/corvolane/runtime/installer/platform/win32/Win32CommunicationBackend.writeDataBlock0 "
                  "(3 bytes of [B) was written past its end"},
        GuardCase{"guardBeforeStart",
                  "ReleaseStringChars: failed bounds check: the copy GetStringChars handed out to the native "
                  "com/corvolane/runtime/installer/platform/win32/FileVersion.compare0 (8 bytes of java/lang/String) "
                  "was written before its start"},
        GuardCase{"guardCritical",
                  "ReleasePrimitiveArrayCritical: failed bounds check: the copy GetPrimitiveArrayCritical handed out"},
        GuardCase{"guardUnreleased", "Win32CommunicationBackend.writeDataBlock0 (returning): failed bounds check"}));

// The same script as the guard cases, but writesWithin stays in bounds and commits before
// releasing. No fatal record is expected, and the three bytes must come back as 07.
TEST_F(StandInJvm, ACopyWrittenWithinItsBoundsIsCopiedBack) {
    ASSERT_TRUE(jrekit::writeScript(script,
                                    "on main\n"
                                    "  native Win32CommunicationBackend.writeDataBlock0 [2, \"000102\"]\n"
                                    "end\n"));
    ChildResult r = run("guardWithin");
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_TRUE(events("fatal").empty());
    EXPECT_TRUE(has("native", "\"after\":[2,{\"byte[]\":\"070707\"}]"));
}

TEST_F(StandInJvm, AReceiverOfAnotherClassIsFatalAsInHotSpot) {
    ChildResult r = run("wrongReceiver");
    EXPECT_EQ(r.code, 97u) << r.err;
    // The fatal text names the V form of the call and both the method and the receiver's class.
    EXPECT_TRUE(has("fatal", "CallLongMethodV: Wrong object class or methodID passed to JNI call: jrekit/Peer.hwnd()J "
                             "with a receiver of class java/lang/String"))
        << r.err;
}

TEST_F(StandInJvm, AnUncheckedCallIntoJavaAndACallWithAnExceptionPendingWarn) {
    // firstRun's script handler only returns false. The warnings come entirely from the order of
    // JNI calls in childExceptionChecks.
    ASSERT_TRUE(jrekit::writeScript(script, "on firstRun\n  return false\nend\n"));
    ChildResult r = run("exceptionChecks");
    ASSERT_EQ(r.code, 0u) << r.err;
    const std::vector<std::string> warnings = events("warning");
    // Exactly two warnings: the unchecked FindClass after CallStaticBooleanMethod, and the call
    // made with IllegalStateException pending.
    ASSERT_EQ(warnings.size(), 2u) << (warnings.empty() ? r.err : warnings[0]);
    EXPECT_NE(warnings[0].find("FindClass: JNI call made without checking exceptions when required to from "
                               "CallStaticBooleanMethod"),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[1].find("CallStaticBooleanMethodV called with an exception pending"), std::string::npos)
        << warnings[1];
    // Carried out all the same: five calls of firstRun.
    size_t calls = 0;
    for (const std::string& line : events("call")) calls += line.find("\"method\":\"firstRun\"") != std::string::npos;
    EXPECT_EQ(calls, 5u);
}

TEST_F(StandInJvm, StaticInitialisersRunInsideTheFirstFindClass) {
    ASSERT_TRUE(jrekit::writeScript(script,
                                    "static WinDel\n"
                                    "  mark WinDel initialised\n"
                                    "end\n"
                                    "static FirstRun\n"
                                    "  throw java.lang.IllegalStateException: no first run\n"
                                    "end\n"));
    ChildResult r = run("staticInit");
    ASSERT_EQ(r.code, 0u) << r.err;
    const std::vector<std::string> inits = events("staticInit");
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_NE(inits[0].find("com/velto/runtime/util/WinDel"), std::string::npos) << inits[0];
    EXPECT_NE(inits[1].find("com/corvolane/runtime/launcher/FirstRun"), std::string::npos) << inits[1];
    // A single mark confirms that WinDel's initialiser ran only once across its two lookups.
    EXPECT_EQ(events("mark").size(), 1u);
}

TEST_F(StandInJvm, MoreLocalReferencesThanAFrameAllowsWarnOnce) {
    ChildResult r = run("localCapacity");
    ASSERT_EQ(r.code, 0u) << r.err;
    const std::vector<std::string> warnings = events("warning");
    ASSERT_EQ(warnings.size(), 1u) << (warnings.empty() ? r.err : warnings[0]);
    // The first frame reaches 16 references without warning, so the only warning comes from the
    // seventeenth reference in the last frame.
    EXPECT_NE(warnings[0].find("JNI local refs: 17, exceeds capacity: 16 (NewStringUTF, without EnsureLocalCapacity "
                               "or PushLocalFrame)"),
              std::string::npos)
        << warnings[0];
}

TEST_F(StandInJvm, JvmDllLoadsOnlyWithTheRuntimesBinDirectoryInTheDllSearch) {
    // Lays out a runtime without the splash library. The copied program then tests loading jvm.dll
    // from bin\server with and without bin in the search.
    jrekit::layOutRuntime(tempDir() + L"jrekit-home", {.jvmSubdir = L"server"});
    // A copy of this program outside the kit directory, whose own directory
    // would otherwise hold the library.
    const std::wstring dir = tempDir() + L"jrekit-elsewhere";
    // A failure because the directory already exists from an earlier run is ignored. CopyFileW
    // with FALSE overwrites a copy left behind.
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring copy = dir + L"\\jvmtest.exe";
    ASSERT_TRUE(CopyFileW(ownPath().c_str(), copy.c_str(), FALSE));
    // Its current directory is no kit directory either.
    ChildResult r = run("runtimeLibrary", copy, dir.c_str());
    EXPECT_EQ(r.code, 0u) << r.err;
}

}  // namespace

int main(int argc, char** argv) {
    // A child invocation dispatches before googletest starts, so the child runs just its scenario
    // and returns that scenario's code as the process exit code.
    if (argc == 3 && std::string(argv[1]) == "--child") return runChild(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
