// The invocation interface: the three exports of jvm.dll and the JavaVM
// function table. JNI_CreateJavaVM checks the version and the options as a
// JVM does and reads the scripts on the class path.
#include <cstdlib>
#include <cstring>

#include "Vm.h"

namespace jrekit {

namespace {

// The versions accepted by creation and attach; GetEnv also accepts 1.1, which this test excludes.
bool supportedVersion(jint v) {
    return v == JNI_VERSION_1_2 || v == JNI_VERSION_1_4 || v == JNI_VERSION_1_6 || v == JNI_VERSION_1_8 ||
           v == JNI_VERSION_9 || v == JNI_VERSION_10;
}

// Writes the line with CRLF straight to the process's standard error handle, bypassing C stdio.
// With no such handle it writes nothing, and the write result is ignored.
void printError(const std::string& line) {
    const std::string text = line + "\r\n";
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A memory size as the JVM reads it: digits and an optional unit k, m, g or t.
bool validSize(const std::string& text) {
    if (text.empty()) return false;
    size_t i = 0;
    unsigned long long n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const unsigned long long next = n * 10 + static_cast<unsigned>(text[i] - '0');
        // If n * 10 + digit wrapped around, dividing the wrapped value by 10 no longer gives n.
        if (next / 10 != n) return false;
        n = next;
        ++i;
    }
    // At least one digit is required, so "m" alone fails.
    if (i == 0) return false;
    if (i == text.size()) return true;
    // At most one unit letter may follow the digits, so "64mb" fails.
    if (i + 1 != text.size()) return false;
    unsigned shift = 0;
    switch (text[i]) {
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        case 't': case 'T': shift = 40; break;
        default: return false;
    }
    // Checks that the byte count n << shift fits in 64 bits; e.g. with 'g' (shift 30) the largest
    // n allowed is 2^34 - 1.
    return n <= (~0ull >> shift);
}

// The type letter decides which -XX forms checkOption accepts for the flag.
struct XXFlag {
    const char* name;
    char type;  // 'b' boolean, 's' size, 'i' integer, 't' text
};

// The -XX flags the stand-in knows; others count as unrecognized.
const XXFlag kXXFlags[] = {
    {"UseG1GC", 'b'}, {"UseSerialGC", 'b'}, {"UseParallelGC", 'b'}, {"UseZGC", 'b'}, {"UseShenandoahGC", 'b'},
    {"UseStringDeduplication", 'b'}, {"HeapDumpOnOutOfMemoryError", 'b'}, {"ExitOnOutOfMemoryError", 'b'},
    {"CrashOnOutOfMemoryError", 'b'}, {"UseCompressedOops", 'b'}, {"UnlockDiagnosticVMOptions", 'b'},
    {"UnlockExperimentalVMOptions", 'b'}, {"DisableAttachMechanism", 'b'}, {"UseContainerSupport", 'b'},
    {"ShowCodeDetailsInExceptionMessages", 'b'}, {"PrintFlagsFinal", 'b'}, {"UseLargePages", 'b'},
    {"AlwaysPreTouch", 'b'}, {"TieredCompilation", 'b'}, {"ReduceSignalUsage", 'b'},
    {"MaxHeapSize", 's'}, {"InitialHeapSize", 's'}, {"MinHeapSize", 's'}, {"MaxMetaspaceSize", 's'},
    {"MetaspaceSize", 's'}, {"ThreadStackSize", 's'}, {"MaxDirectMemorySize", 's'}, {"ReservedCodeCacheSize", 's'},
    {"MaxNewSize", 's'}, {"NewSize", 's'},
    {"MaxRAMPercentage", 'i'}, {"InitialRAMPercentage", 'i'}, {"MinHeapFreeRatio", 'i'}, {"MaxHeapFreeRatio", 'i'},
    {"MaxGCPauseMillis", 'i'}, {"ParallelGCThreads", 'i'}, {"ConcGCThreads", 'i'}, {"TieredStopAtLevel", 'i'},
    {"HeapDumpPath", 't'}, {"ErrorFile", 't'}, {"OnOutOfMemoryError", 't'}, {"OnError", 't'},
};

// A linear, case-sensitive lookup by exact name; an unknown name gives null.
const XXFlag* xxFlag(const std::string& name) {
    for (const XXFlag& f : kXXFlags)
        if (name == f.name) return &f;
    return nullptr;
}

// 1 differs from JNI_OK (0) and from the negative JNI error codes, so an accepted option cannot be
// mistaken for a creation result.
constexpr jint kAccepted = 1;

// kAccepted when the option is fine, otherwise the result JNI_CreateJavaVM
// gives. Sets ignored for an unrecognized option that ignoreUnrecognized let pass.
jint checkOption(const std::string& o, bool ignore, std::string& error, bool& ignored) {
    ignored = false;
    // Only unrecognized options can be let through by ignoreUnrecognized. A malformed value of a
    // known option returns its error regardless.
    auto unrecognized = [&](jint code, const std::string& message) -> jint {
        if (ignore) {
            ignored = true;
            return kAccepted;
        }
        error = message;
        return code;
    };
    // Every -D property is accepted; createJavaVM reads java.class.path itself afterwards.
    if (startsWith(o, "-D")) return kAccepted;
    if (o == "-verbose" || startsWith(o, "-verbose:")) return kAccepted;
    for (const char* p : {"-ea", "-da", "-enableassertions", "-disableassertions"})
        if (o == p || startsWith(o, (std::string(p) + ":").c_str())) return kAccepted;
    for (const char* p : {"-esa", "-dsa", "-enablesystemassertions", "-disablesystemassertions"})
        if (o == p) return kAccepted;
    // These are the JNI hook option names, whose function pointer would sit in extraInfo; only the
    // name is checked.
    if (o == "exit" || o == "abort" || o == "vfprintf") return kAccepted;
    if (startsWith(o, "-javaagent:")) {
        // An empty agent path ends the run instead of returning an error code.
        if (o.size() == std::strlen("-javaagent:")) die("option -javaagent: without a jar");
        return kAccepted;
    }
    for (const char* p : {"--add-opens=", "--add-exports=", "--add-reads=", "--add-modules=", "--limit-modules=",
                          "--module-path=", "--upgrade-module-path=", "--patch-module=", "--illegal-access=",
                          "--enable-native-access="})
        if (startsWith(o, p)) return kAccepted;
    // Native agents and options that would print and exit also end the run through die.
    if (startsWith(o, "-agentlib:") || startsWith(o, "-agentpath:") || startsWith(o, "-Xrun"))
        die("option " + o + " (native agents are not supported)");
    if (o == "-Xinternalversion" || o == "-Xprintflags") die("option " + o + " (the JVM would print and exit)");
    struct Sized {
        const char* prefix;
        const char* message;
    };
    // The text after the prefix must be a valid size. E.g. "-Xmx512m" passes, while "-Xmx512q"
    // gives JNI_EINVAL with "Invalid maximum heap size: -Xmx512q".
    for (const Sized& s : {Sized{"-Xmx", "Invalid maximum heap size: "}, Sized{"-Xms", "Invalid initial heap size: "},
                           Sized{"-Xmn", "Invalid maximum new generation size: "},
                           Sized{"-Xss", "Invalid thread stack size: "},
                           Sized{"-Xmaxjitcodesize", "Invalid maximum code cache size: "}})
        if (startsWith(o, s.prefix)) {
            if (validSize(o.substr(std::strlen(s.prefix)))) return kAccepted;
            error = s.message + o;
            return JNI_EINVAL;
        }
    // "+Name" and "-Name" are the boolean forms and "Name=value" the others; a bare name gets form
    // '?', which no type accepts. E.g. "-XX:MaxHeapSize=2g" passes, but "-XX:+MaxHeapSize" is
    // improperly specified.
    if (startsWith(o, "-XX:")) {
        const std::string tail = o.substr(4);
        std::string name = tail;
        char form = '=';
        if (!tail.empty() && (tail[0] == '+' || tail[0] == '-')) {
            form = tail[0];
            name = tail.substr(1);
        } else {
            const size_t eq = tail.find('=');
            if (eq == std::string::npos) form = '?';
            // With no '=' found, substr(0, npos) keeps the whole tail as the name.
            name = tail.substr(0, eq);
        }
        const XXFlag* flag = xxFlag(name);
        if (!flag) return unrecognized(JNI_EINVAL, "Unrecognized VM option '" + tail + "'");
        // name.size() + 1 skips the '=' that follows the name.
        const std::string value = form == '=' ? tail.substr(name.size() + 1) : std::string();
        bool ok = false;
        switch (flag->type) {
            case 'b': ok = form == '+' || form == '-'; break;
            case 's': ok = form == '=' && validSize(value); break;
            case 'i':
                // Only unsigned decimal digits pass: no sign, no unit and no range check.
                ok = form == '=' && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
                break;
            case 't': ok = form == '='; break;
        }
        if (!ok) {
            error = "Improperly specified VM option '" + tail + "'";
            return JNI_EINVAL;
        }
        return kAccepted;
    }
    // Only the four listed values pass. Any other value counts as unrecognized, so
    // ignoreUnrecognized can let it through.
    if (startsWith(o, "-Xshare:")) {
        const std::string v = o.substr(8);
        if (v == "auto" || v == "on" || v == "off" || v == "dump") return kAccepted;
        return unrecognized(JNI_ERR, "Unrecognized option: " + o);
    }
    // Always an error, even under ignoreUnrecognized.
    if (startsWith(o, "-Xbootclasspath/p:")) {
        error = "-Xbootclasspath/p is no longer a supported option.";
        return JNI_EINVAL;
    }
    // Exact names only: "-Xverify:none" passes, but "-Xverify:other" falls through to
    // unrecognized.
    for (const char* x : {"-Xint", "-Xmixed", "-Xcomp", "-Xbatch", "-Xrs", "-Xnoclassgc", "-Xdebug", "-Xnoagent",
                          "-Xcheck:jni", "-Xfuture", "-Xdiag", "-Xverify", "-Xverify:none", "-Xverify:remote",
                          "-Xverify:all", "-Xlog", "-Xsqnopause", "-Xusealtsigs", "-Xoptimize", "-Xincgc"})
        if (o == x) return kAccepted;
    // Prefix matches whose remainder is not checked, e.g. "-Xoss1m" or any "-Xlog:..." selector.
    for (const char* x : {"-Xlog:", "-Xloggc:", "-Xbootclasspath/a:", "-Xoss", "-Xmaxf", "-Xminf"})
        if (startsWith(o, x)) return kAccepted;
    // Anything else gives JNI_ERR unless it is ignored.
    return unrecognized(JNI_ERR, "Unrecognized option: " + o);
}

// Splits on ';' and drops empty parts: "a;;b;" gives {"a","b"}, and an empty value gives nothing.
// The <= test lets the last segment be read, and pos = end + 1 steps past the end to stop the
// loop.
std::vector<std::string> splitClassPath(const std::string& value) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t end = value.find(';', pos);
        if (end == std::string::npos) end = value.size();
        if (end > pos) out.push_back(value.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// ---- the JavaVM functions ---------------------------------------------------------------

void joinScriptThreads() {
    // Each round takes the whole list of handles under the lock and waits on them outside it, so
    // those threads can take vm().mutex meanwhile. Handles added during the waits are picked up in
    // the next round; the function returns once a swap finds the list empty.
    for (;;) {
        std::vector<HANDLE> handles;
        {
            std::lock_guard lock(vm().mutex);
            handles.swap(vm().userThreads);
        }
        if (handles.empty()) return;
        for (HANDLE h : handles) {
            WaitForSingleObject(h, INFINITE);
            CloseHandle(h);
        }
    }
}

// Waits until every non-daemon thread but the caller has ended: the script's
// threads, and threads attached with AttachCurrentThread until they detach (a
// JVM waits for those as well, for ever if they never detach).
void waitForUserThreads(Thread* caller) {
    std::string reported;
    for (;;) {
        joinScriptThreads();
        std::string names;
        {
            std::lock_guard lock(vm().mutex);
            for (Thread* other : vm().threads)
                if (other != caller && !other->daemon) names += (names.empty() ? "" : ",") + json::quoteAscii(other->name);
            // Returns only when no such thread remains and no script thread was started after the
            // join.
            if (names.empty() && vm().userThreads.empty()) return;
        }
        // No attached thread is waiting but a script thread handle has arrived, so the loop goes
        // back to join it.
        if (names.empty()) continue;
        // Traces only when the set of names changes, so repeated wakeups do not repeat the same
        // line.
        if (names != reported) trace("destroyWaits", ",\"threads\":[" + names + "]");
        reported = names;
        WaitForSingleObject(vm().detached, INFINITE);
    }
}

// Works only on the VM created here and only while it exists. The caller is attached as a
// non-daemon thread if needed, waits for the other user threads, and then has each still-pinned
// buffer checked and reported as unreleased. canCreate was cleared at creation, so a later
// JNI_CreateJavaVM gets JNI_ERR.
jint JNICALL DestroyJavaVM(JavaVM* javaVm) {
    if (javaVm != &vm().vm || !vm().created) return JNI_ERR;
    Thread* t = currentThread();
    if (!t) t = attachThread("DestroyJavaVM", false);
    trace("destroyStart");
    setMark(u"DestroyJavaVM");
    waitForUserThreads(t);
    std::string leaks;
    {
        std::lock_guard lock(vm().mutex);
        for (auto& [buffer, p] : vm().pins) {
            checkGuards(p, "DestroyJavaVM");
            if (!leaks.empty()) leaks += ",";
            leaks += "{\"getter\":" + json::quoteAscii(p.getter) + ",\"thread\":" + json::quoteAscii(p.thread->name) +
                     ",\"object\":" + objectJson(p.obj) + "}";
        }
    }
    shutdownWindows();
    trace("destroy", ",\"unreleased\":[" + leaks + "]");
    std::lock_guard lock(vm().mutex);
    vm().destroyer = t;
    vm().destroyed = true;
    vm().created = false;
    return JNI_OK;
}

// Shared by both attach exports. A wrong JavaVM or a null penv ends the run, no VM gives JNI_ERR,
// and args may be null, in which case the version is not checked. An already attached thread just
// gets its existing environment and keeps its name and daemon flag.
jint attach(JavaVM* javaVm, void** penv, void* argsIn, bool daemon, const char* function) {
    if (javaVm != &vm().vm) die(std::string(function) + ": not the JavaVM");
    if (!penv) die(std::string(function) + ": null environment pointer");
    if (!vm().created) return JNI_ERR;
    auto* args = static_cast<JavaVMAttachArgs*>(argsIn);
    if (args && !supportedVersion(args->version)) return JNI_EVERSION;
    Thread* t = currentThread();
    if (!t) {
        // The counter is advanced under the lock and only for unnamed threads, so they are named
        // Thread-0, Thread-1 and so on, in attach order.
        static int counter = 0;
        std::lock_guard lock(vm().mutex);
        std::string name = args && args->name ? args->name : "Thread-" + std::to_string(counter++);
        t = attachThread(name, daemon);
        trace("attach", std::string(",\"daemon\":") + (daemon ? "true" : "false"));
    }
    *penv = &t->block.env;
    return JNI_OK;
}

jint JNICALL AttachCurrentThread(JavaVM* javaVm, void** penv, void* args) {
    return attach(javaVm, penv, args, false, "AttachCurrentThread");
}

jint JNICALL AttachCurrentThreadAsDaemon(JavaVM* javaVm, void** penv, void* args) {
    return attach(javaVm, penv, args, true, "AttachCurrentThreadAsDaemon");
}

jint JNICALL DetachCurrentThread(JavaVM* javaVm) {
    if (javaVm != &vm().vm) die("DetachCurrentThread: not the JavaVM");
    Thread* t = currentThread();
    // Detaching a thread that is not attached is reported as success.
    if (!t) return JNI_OK;
    if (t->javaDepth > 0) return JNI_ERR;  // Java frames still on this thread's stack
    trace("detach");
    detachThread(t);
    return JNI_OK;
}

jint JNICALL GetEnv(JavaVM* javaVm, void** penv, jint version) {
    if (javaVm != &vm().vm) die("GetEnv: not the JavaVM");
    if (!penv) die("GetEnv: null environment pointer");
    *penv = nullptr;
    if (!vm().created) return JNI_EDETACHED;
    Thread* t = currentThread();
    if (!t) return JNI_EDETACHED;
    // The detached checks come first, so a detached thread asking for a bad version gets
    // JNI_EDETACHED, not JNI_EVERSION.
    if (!supportedVersion(version) && version != JNI_VERSION_1_1) return JNI_EVERSION;
    *penv = &t->block.env;
    return JNI_OK;
}

JNIInvokeInterface_ makeInvokeTable() {
    // Value-initialisation leaves the reserved slots null; only the five functions are filled in.
    JNIInvokeInterface_ t{};
    t.DestroyJavaVM = DestroyJavaVM;
    t.AttachCurrentThread = AttachCurrentThread;
    t.DetachCurrentThread = DetachCurrentThread;
    t.GetEnv = GetEnv;
    t.AttachCurrentThreadAsDaemon = AttachCurrentThreadAsDaemon;
    return t;
}

}  // namespace

const JNIInvokeInterface_* invokeTable() {
    // A function-local static, built once, so vm().vm.functions can keep pointing at it for the
    // life of the process.
    static const JNIInvokeInterface_ table = makeInvokeTable();
    return &table;
}

// bin\jrekitrt.dll (imported, so that jvm.dll loads only where the
// runtime's bin directory is part of the DLL search).
extern "C" __declspec(dllimport) int jrekitRuntimeReady();

namespace {

// Pointers and the runtime library are checked, and version and options are recorded for the
// "init" trace. Creation is then refused with JNI_EEXIST while a VM exists, or with JNI_ERR once
// one has been made; the version and each option are checked next. Only after all of that does it
// mark the VM created, set the class path, declare classes, attach main and load scripts.
jint createJavaVM(JavaVM** pvm, void** penv, void* argsIn) {
    if (!pvm || !penv || !argsIn) die("JNI_CreateJavaVM with a null pointer");
    if (jrekitRuntimeReady() != 1) die("bin\\jrekitrt.dll is not the stand-in's");
    auto* args = static_cast<JavaVMInitArgs*>(argsIn);
    std::string fields = ",\"version\":" + std::to_string(args->version);
    // A negative count, or a positive count with no array, ends the run.
    if (args->nOptions < 0 || (args->nOptions > 0 && !args->options)) die("JNI_CreateJavaVM: bad option array");
    std::string options = "[";
    for (jint i = 0; i < args->nOptions; ++i) {
        if (!args->options[i].optionString) die("JNI_CreateJavaVM: null option string");
        if (i) options += ",";
        options += json::quoteAnsi(args->options[i].optionString);
    }
    fields += ",\"options\":" + options + "]";
    fields += std::string(",\"ignoreUnrecognized\":") + (args->ignoreUnrecognized ? "true" : "false");
    // Traces the result and any error, prints a non-empty error to standard error, and clears both
    // out pointers on any failure.
    auto finish = [&](jint result, const std::string& error, const std::string& extra = {}) {
        trace("init", fields + extra + ",\"result\":" + std::to_string(result) +
                          (error.empty() ? "" : ",\"error\":" + json::quoteAnsi(error)));
        if (!error.empty()) printError(error);
        if (result != JNI_OK) {
            *pvm = nullptr;
            *penv = nullptr;
        }
        return result;
    };
    {
        std::lock_guard lock(vm().mutex);
        if (vm().created) return finish(JNI_EEXIST, "");
        if (!vm().canCreate) return finish(JNI_ERR, "");
    }
    if (!supportedVersion(args->version)) return finish(JNI_EVERSION, "");
    // The class path is "." unless a -Djava.class.path option is given; a later one replaces an
    // earlier one.
    std::string classPath = ".";
    std::string ignored = "[";
    for (jint i = 0; i < args->nOptions; ++i) {
        const std::string o = args->options[i].optionString;
        std::string error;
        bool wasIgnored = false;
        const jint code = checkOption(o, args->ignoreUnrecognized != JNI_FALSE, error, wasIgnored);
        // The first failing option ends creation, and the options after it are never checked.
        if (code != kAccepted) return finish(code, error);
        if (wasIgnored) ignored += (ignored.size() > 1 ? "," : "") + json::quoteAnsi(o);
        if (startsWith(o, "-Djava.class.path=")) classPath = o.substr(std::strlen("-Djava.class.path="));
    }
    {
        std::lock_guard lock(vm().mutex);
        vm().created = true;
        vm().canCreate = false;
        vm().vm.functions = invokeTable();
        vm().classPath = splitClassPath(classPath);
    }
    // declareClasses runs only on the first successful creation in the process.
    static bool declared = false;
    if (!declared) {
        declareClasses();
        declared = true;
    }
    // main is attached before the "init" trace, and the scripts are loaded only after that trace.
    Thread* t = attachThread("main", false);
    finish(JNI_OK, "", ",\"ignored\":" + ignored + "]");
    loadScripts(vm().classPath);
    *pvm = &vm().vm;
    *penv = &t->block.env;
    return JNI_OK;
}

}  // namespace

}  // namespace jrekit

extern "C" {

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
    if (!args) jrekit::die("JNI_GetDefaultJavaVMInitArgs with a null pointer");
    // Only the leading version field of the argument block is read. The result is decided before
    // 1.1 is rewritten to 1.2, so a 1.1 request comes back JNI_ERR with the version changed.
    jint* version = static_cast<jint*>(args);
    const jint result = jrekit::supportedVersion(*version) ? JNI_OK : JNI_ERR;
    if (*version == JNI_VERSION_1_1) *version = JNI_VERSION_1_2;  // 1.1 arguments are no longer supported
    return result;
}

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    return jrekit::createJavaVM(pvm, penv, args);
}

JNIEXPORT jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** buffer, jsize length, jsize* count) {
    const bool exists = jrekit::vm().created;
    // count may be null. buffer is filled only when a VM exists and length is positive, and then
    // only its first slot is written.
    if (count) *count = exists ? 1 : 0;
    if (exists && length > 0) {
        if (!buffer) jrekit::die("JNI_GetCreatedJavaVMs with a null buffer");
        buffer[0] = &jrekit::vm().vm;
    }
    return JNI_OK;
}

}
