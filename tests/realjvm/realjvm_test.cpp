// The launcher's calls into the Java side (jvm/JavaSide) and the JNI helpers of
// the natives against a real JVM with -Xcheck:jni. Each case of the table runs
// in a process of its own (CTest starts one per case): a JVM is created once
// per process, with the case's class path and system properties. The JVM's
// own checks fail a case through its output (see CMakeLists.txt); the case
// checks what the Java side saw, what the launcher code returned and logged.
#include <gtest/gtest.h>
#include <jni.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "JniHelpers.h"
#include "Registration.h"
#include "TestLog.h"
#include "base/Log.h"
#include "jvm/JavaSide.h"

extern "C" JNIEXPORT jlong JNICALL Java_com_corvolane_runtime_installer_platform_win32_WinGuiHelper_getHwnd0(
    JNIEnv* env, jclass, jobject method, jobject object);

namespace {

// Picks the natives directory on the class path: complete declarations, one method with an extra
// int parameter, or one class left out (java_natives_gen's --wrong and --omit).
enum class Natives { Complete, WrongSignature, MissingClass };

// The process's only JVM. createJvm sets it, listen attaches threads through it, and the test body
// uses it to skip later cases and to destroy the VM.
JavaVM* theVm = nullptr;

JNIEnv* createJvm(Natives natives, const std::vector<std::string>& properties) {
    const std::string classes = REALJVM_CLASSES;
    const char* variant = natives == Natives::Complete         ? "/natives"
                          : natives == Natives::WrongSignature ? "/natives-wrong"
                                                               : "/natives-missing";
    // -Xcheck:jni makes the JVM check every JNI call the launcher code makes; the case's
    // properties are appended after these fixed options.
    std::vector<std::string> texts{"-Xcheck:jni", "-Xint",
                                   "-Djava.class.path=" + classes + "/launcher:" + classes + variant};
    texts.insert(texts.end(), properties.begin(), properties.end());
    std::vector<JavaVMOption> options;
    // The option pointers point into texts, which stays unchanged and alive until JNI_CreateJavaVM
    // has returned.
    for (std::string& text : texts) options.push_back({text.data(), nullptr});
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&theVm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
    return env;
}

// UTF-16 units as the launcher holds them (one unit per wchar_t on every platform).
std::wstring units(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Makes log lines printable for gtest messages: every unit outside printable ASCII becomes '?', so
// L"Café" gives "Caf?".
std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    return out;
}

// A static String method of a test class, called by the test itself; "!" and
// the exception when it threw.
std::string callStatic(JNIEnv* env, const char* className, const char* method) {
    const LocalRef<jclass> cls(env, env->FindClass(className));
    if (!cls) {
        env->ExceptionDescribe();
        return "!no class";
    }
    const jmethodID id = env->GetStaticMethodID(cls.get(), method, "()Ljava/lang/String;");
    if (id == nullptr) {
        env->ExceptionDescribe();
        return "!no method";
    }
    const LocalRef<jstring> result(env, static_cast<jstring>(env->CallStaticObjectMethod(cls.get(), id)));
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        return "!threw";
    }
    // A null String result gives "", the same as an empty string.
    if (!result) return "";
    const char* chars = env->GetStringUTFChars(result.get(), nullptr);
    std::string text = chars != nullptr ? chars : "!no chars";
    if (chars != nullptr) env->ReleaseStringUTFChars(result.get(), chars);
    return text;
}

// Runs a static void ()V method of a test class; false when it threw.
bool runStatic(JNIEnv* env, const char* className, const char* method) {
    const LocalRef<jclass> cls(env, env->FindClass(className));
    if (!cls) return env->ExceptionDescribe(), false;
    const jmethodID id = env->GetStaticMethodID(cls.get(), method, "()V");
    if (id == nullptr) return env->ExceptionDescribe(), false;
    env->CallStaticVoidMethod(cls.get(), id);
    if (env->ExceptionCheck()) return env->ExceptionDescribe(), false;
    return true;
}

// Splits Probe.dump() at '\n' into events. An empty dump gives no events, a trailing newline gives
// a final empty element, and a failure text such as "!threw" becomes a single event that will not
// match.
std::vector<std::string> events(JNIEnv* env) {
    const std::string text = callStatic(env, "realjvm/Probe", "dump");
    std::vector<std::string> lines;
    size_t start = 0;
    while (!text.empty() && start <= text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// ---- the registration ----

void placeholderNative() {}

// Every export name gives a function: registration checks names and
// signatures against the Java declarations, never calls.
bool registerTable(JNIEnv* env) {
    // The resolver returns placeholderNative for every name, and logError receives failures so
    // that they reach the captured log.
    return registerNativeTable(
        env, [](const char*) { return reinterpret_cast<void*>(&placeholderNative); }, &logError);
}

// ---- the launch as the launcher runs it ----

const char* gateName(FirstRunGate gate) {
    switch (gate) {
    case FirstRunGate::GoOn: return "GoOn";
    case FirstRunGate::Stop: return "Stop";
    case FirstRunGate::ClassMissing: return "ClassMissing";
    case FirstRunGate::MethodMissing: return "MethodMissing";
    }
    return "?";
}

const char* outcomeName(MainOutcome outcome) {
    switch (outcome) {
    case MainOutcome::Returned: return "Returned";
    case MainOutcome::Threw: return "Threw";
    case MainOutcome::ClassMissing: return "ClassMissing";
    case MainOutcome::MethodMissing: return "MethodMissing";
    case MainOutcome::NoArguments: return "NoArguments";
    }
    return "?";
}

const char kInstallerLauncher[] = "com/corvolane/runtime/launcher/WinLauncher";

SplashSettings splashSettings(std::string text1 = "Installing", std::string text2 = "Version 2") {
    SplashSettings settings;
    settings.flag = false;
    settings.line1 = {std::move(text1), 20, 20, "0,0,0", 8, 500};
    settings.line2 = {std::move(text2), 20, 40, "0,0,0", 8, 500};
    return settings;
}

// Splash texts, natives, the launcher's path, the first-run gate (when the
// first-run file is taken to exist) and main, in the order of a launch.
std::string launch(JNIEnv* env, bool firstRunFile) {
    // The launch order is splash, natives, executable path, then optionally firstRun and main; the
    // expected events list initAwtSplashConfig, initFromLauncher and main in the same order.
    handOverSplashSettings(env, splashSettings());
    bindModuleNatives(env, registerTable);
    storeExternalExecutable(env, L"C:\\app\\setup.exe");
    if (firstRunFile) {
        const FirstRunGate gate = callFirstRun(env);
        // Any gate other than GoOn ends the launch before main; for example, first_run_says_no
        // yields "firstRun Stop" and has no main event.
        if (gate != FirstRunGate::GoOn) return std::string("firstRun ") + gateName(gate);
    }
    return std::string("main ") + outcomeName(callMain(env, kInstallerLauncher, {L"true", L"-q"}));
}

const char kSplashEvent[] =
    R"(initAwtSplashConfig true false "Installing" 20 20 "0,0,0" 8 500 "Version 2" 20 40 "0,0,0" 8 500)";

// ---- the start-up listener ----

std::vector<unsigned char> utf16le(std::u16string_view text) {
    std::vector<unsigned char> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

// A thread attached as a daemon delivers a tail and the empty-line marker,
// then lets go of its target and detaches, as the listener does.
std::string listen(JNIEnv*) {
    // Stays "no attach" when attaching fails, because the thread returns early.
    std::string result = "no attach";
    // Uses a new native thread so the Java side sees a daemon thread, as the expected events'
    // daemon=true show.
    std::thread listener([&result] {
        JNIEnv* env = nullptr;
        if (theVm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
        StartupTarget target;
        // The tail holds a supplementary character so that surrogate pairs must survive decoding;
        // the marker is expected to arrive as "startupPerformed null".
        const std::vector<unsigned char> tail = utf16le(u"-q -x \u00e9\U0001D11E");
        const std::vector<unsigned char> marker = utf16le(u"__cvl_empty_command_line");
        deliverStartupMessage(env, target, tail.data(), tail.size());
        deliverStartupMessage(env, target, marker.data(), marker.size());
        // Releases the target while the thread is still attached, since releasing uses env; only
        // then does it detach.
        releaseStartupTarget(env, target);
        result = theVm->DetachCurrentThread() == JNI_OK ? "detached" : "detach failed";
    });
    // Joins before returning because the thread writes result through a reference.
    listener.join();
    return result;
}

// ---- the JNI helpers, through natives registered here ----

jobjectArray JNICALL stringArrayNative(JNIEnv* env, jclass, jint count) {
    // Builds "item-0" to "item-(count-1)"; helpers_string_array sets count to 5000 to check order
    // over a large array.
    std::vector<std::wstring> texts;
    for (jint i = 0; i < count; ++i) texts.push_back(L"item-" + std::to_wstring(i));
    return newStringArray(env, texts);
}

jstring JNICALL roundTripNative(JNIEnv* env, jclass, jstring text) {
    const WideText copy = toWideString(env, text);
    // A null copy, as from a null jstring, returns null, which the expected "roundTrip null ->
    // null" relies on.
    if (copy.get() == nullptr) return nullptr;
    return newJavaString(env, copy.text());
}

template <typename Element>
jint fill(JNIEnv* env, typename ArrayAccess<Element>::Array array, jboolean copyBack) {
    // CopyBack writes the changes into the Java array and Abort discards them, so the expected
    // "abort" line still shows the original [9, 9, 9].
    ArrayElements<Element> elements(env, array, copyBack ? ReleaseMode::CopyBack : ReleaseMode::Abort);
    // Writes 1, 2, 3, and so on, and returns the length; a three-element int array becomes [1, 2,
    // 3].
    for (jsize i = 0; i < elements.length(); ++i) elements[i] = static_cast<Element>(i + 1);
    return elements.length();
}

jint JNICALL fillBytesNative(JNIEnv* env, jclass, jbyteArray a, jboolean c) { return fill<jbyte>(env, a, c); }
jint JNICALL fillBooleansNative(JNIEnv* env, jclass, jbooleanArray a, jboolean c) { return fill<jboolean>(env, a, c); }
jint JNICALL fillIntsNative(JNIEnv* env, jclass, jintArray a, jboolean c) { return fill<jint>(env, a, c); }

bool registerHelpers(JNIEnv* env) {
    const LocalRef<jclass> helpers(env, env->FindClass("realjvm/Helpers"));
    if (!helpers) return env->ExceptionDescribe(), false;
    JNINativeMethod methods[] = {
        {const_cast<char*>("stringArray"), const_cast<char*>("(I)[Ljava/lang/String;"),
         reinterpret_cast<void*>(&stringArrayNative)},
        {const_cast<char*>("roundTrip"), const_cast<char*>("(Ljava/lang/String;)Ljava/lang/String;"),
         reinterpret_cast<void*>(&roundTripNative)},
        {const_cast<char*>("fillBytes"), const_cast<char*>("([BZ)I"), reinterpret_cast<void*>(&fillBytesNative)},
        {const_cast<char*>("fillBooleans"), const_cast<char*>("([ZZ)I"),
         reinterpret_cast<void*>(&fillBooleansNative)},
        {const_cast<char*>("fillInts"), const_cast<char*>("([IZ)I"), reinterpret_cast<void*>(&fillIntsNative)},
    };
    // The count 5 must match the entries of methods.
    if (env->RegisterNatives(helpers.get(), methods, 5) != 0) return env->ExceptionDescribe(), false;
    // Also binds getHwnd0, which win_gui_helper_hwnd drives through Helpers.hwnd.
    const LocalRef<jclass> gui(env, env->FindClass("com/corvolane/runtime/installer/platform/win32/WinGuiHelper"));
    if (!gui) return env->ExceptionDescribe(), false;
    JNINativeMethod hwnd{const_cast<char*>("getHwnd0"),
                         const_cast<char*>("(Ljava/lang/reflect/Method;Ljava/lang/Object;)J"),
                         reinterpret_cast<void*>(&Java_com_corvolane_runtime_installer_platform_win32_WinGuiHelper_getHwnd0)};
    if (env->RegisterNatives(gui.get(), &hwnd, 1) != 0) return env->ExceptionDescribe(), false;
    return true;
}

// The returned function registers the helpers before each run, so "not registered" and "threw"
// tell a binding failure from a Java failure.
std::function<std::string(JNIEnv*)> helperRun(const char* method) {
    return [method](JNIEnv* env) {
        if (!registerHelpers(env)) return std::string("not registered");
        return std::string(runStatic(env, "realjvm/Helpers", method) ? "ran" : "threw");
    };
}

// ---- the table ----

struct Case {
    // Serves both as the gtest name suffix and as the printed parameter.
    const char* name;
    Natives natives;
    // Extra JVM options, usually -Drealjvm.* switches that make a Java-side method throw or answer
    // differently.
    std::vector<std::string> properties;
    std::function<std::string(JNIEnv*)> run;
    // The run function's expected result string.
    std::string outcome;
    // The expected lines of Probe.dump(), in order and complete.
    std::vector<std::string> events;
    std::vector<std::wstring> log = {};  // lines that must appear, in this order
    std::vector<std::wstring> absent = {};  // lines that must not appear
};

// The line expected in the log whenever the launcher code reports a Java exception.
const std::wstring kAnException = L"ERROR: an exception occurred";

// Each entry gives the name, natives variant, properties, run function, outcome, events, log lines
// expected in order, and lines that must not be logged.
const Case kCases[] = {
    {"registration_complete", Natives::Complete, {},
     [](JNIEnv* env) { return std::string(registerTable(env) ? "registered" : "failed"); },
     "registered", {}, {}, {kAnException}},
    {"registration_through_the_launcher", Natives::Complete, {},
     [](JNIEnv* env) { return bindModuleNatives(env, registerTable), std::string("bound"); },
     "bound", {"initFromLauncher true"}, {}, {L"ERROR: registering helper dll failed"}},
    {"registration_wrong_signature", Natives::WrongSignature, {},
     [](JNIEnv* env) { return bindModuleNatives(env, registerTable), std::string("bound"); },
     "bound", {"initFromLauncher true", "initFromLauncher false"},
     {L"ERROR: register com/corvolane/runtime/installer/platform/win32/FileVersion failed -1",
      L"ERROR: registering helper dll failed"}},
    {"registration_missing_class", Natives::MissingClass, {},
     [](JNIEnv* env) { return bindModuleNatives(env, registerTable), std::string("bound"); },
     "bound", {"initFromLauncher true", "initFromLauncher false"},
     {L"ERROR: could not load class com/corvolane/runtime/installer/platform/win32/Misc",
      L"ERROR: registering helper dll failed"}},
    {"registration_without_entry", Natives::Complete, {},
     [](JNIEnv* env) { return bindModuleNatives(env, NativeRegistrar{}), std::string("bound"); },
     "bound", {}, {L"ERROR: did not find register natives in helper dll"}},
    {"launch", Natives::Complete, {}, [](JNIEnv* env) { return launch(env, false); },
     "main Returned", {kSplashEvent, "initFromLauncher true", R"(main "true" "-q")"},
     {L"main class: com/corvolane/runtime/launcher/WinLauncher", L"param count: 2", L"param 0: true",
      L"param 1: -q", L"calling main", L"main returned"}, {kAnException}},
    {"main_arguments", Natives::Complete, {},
     [](JNIEnv* env) {
         return std::string(outcomeName(callMain(
             env, kInstallerLauncher,
             {L"true", L"com.example.Main", L"", L"", L"false", L"setup.exe", units(u"Caf\u00e9 \u4e2d"),
              units(u"\U0001D11E"), L"", units(u"\xD800 lone")})));
     },
     "Returned",
     {R"(main "true" "com.example.Main" "" "" "false" "setup.exe" "Caf\u00e9 \u4e2d" "\ud834\udd1e" "" "\ud800 lone")"},
     {L"param count: 10"}},
    {"main_throws", Natives::Complete, {"-Drealjvm.main=throw"}, [](JNIEnv* env) { return launch(env, false); },
     "main Threw", {kSplashEvent, "initFromLauncher true", R"(main "true" "-q")"},
     {L"main returned", kAnException, L"ERROR: java.lang.IllegalStateException: main failed"}},
    {"main_class_missing", Natives::Complete, {},
     [](JNIEnv* env) { return std::string(outcomeName(callMain(env, "com/example/Nowhere", {}))); },
     "ClassMissing", {}, {L"ERROR: could not find main class"}},
    {"init_from_launcher_throws", Natives::Complete, {"-Drealjvm.initFromLauncher=throw"},
     [](JNIEnv* env) { return launch(env, false); },
     "main Returned", {kSplashEvent, "initFromLauncher true", R"(main "true" "-q")"},
     {kAnException, L"ERROR: java.lang.IllegalStateException: initFromLauncher failed", L"calling main"},
     {L"ERROR: registering helper dll failed"}},
    {"splash_throws", Natives::Complete, {"-Drealjvm.initAwtSplashConfig=throw"},
     [](JNIEnv* env) { return launch(env, false); },
     "main Returned", {kSplashEvent, "initFromLauncher true", R"(main "true" "-q")"},
     {kAnException, L"ERROR: java.lang.IllegalStateException: initAwtSplashConfig failed", L"calling main",
      L"main returned"}},
    {"splash_throws_with_first_run", Natives::Complete, {"-Drealjvm.initAwtSplashConfig=throw"},
     [](JNIEnv* env) { return launch(env, true); },
     "main Returned", {kSplashEvent, "initFromLauncher true", "firstRun", R"(main "true" "-q")"},
     {L"ERROR: java.lang.IllegalStateException: initAwtSplashConfig failed", L"main returned"}},
    {"splash_texts", Natives::Complete, {},
     [](JNIEnv* env) {
         // Modified UTF-8 as configured; bytes that are no modified UTF-8
         // (an 8-bit text of an older builder) stand for themselves.
         handOverSplashSettings(env, splashSettings("Caf\xC3\xA9 \xE4\xB8\xAD \xED\xA0\xB4\xED\xB4\x9E", "Caf\xE9"));
         return std::string("handed over");
     },
     "handed over",
     {R"(initAwtSplashConfig true false "Caf\u00e9 \u4e2d \ud834\udd1e" 20 20 "0,0,0" 8 500 "Caf\u00e9" 20 40 "0,0,0" 8 500)"},
     {}, {kAnException}},
    {"first_run_throws", Natives::Complete, {"-Drealjvm.firstRun=throw"}, [](JNIEnv* env) { return launch(env, true); },
     "firstRun Stop", {kSplashEvent, "initFromLauncher true", "firstRun"},
     {kAnException, L"ERROR: java.lang.IllegalStateException: firstRun failed"}},
    {"first_run_says_no", Natives::Complete, {"-Drealjvm.firstRun=false"},
     [](JNIEnv* env) { return launch(env, true); },
     "firstRun Stop", {kSplashEvent, "initFromLauncher true", "firstRun"}, {}, {kAnException}},
    {"external_executable", Natives::Complete, {},
     [](JNIEnv* env) {
         // Stores a non-ASCII path and then an empty one; "stored" requires that the empty second
         // call left the first value in place.
         storeExternalExecutable(env, units(u"C:\\Programme\\Caf\u00e9\\setup.exe"));
         storeExternalExecutable(env, L"");
         // Reads the static field straight from the class and, on a mismatch, returns its
         // printable form for the failure message.
         const LocalRef<jclass> winDel(env, env->FindClass("com/velto/runtime/util/WinDel"));
         const jfieldID field = env->GetStaticFieldID(winDel.get(), "externalExecutable", "Ljava/lang/String;");
         const LocalRef<jstring> value(env, static_cast<jstring>(env->GetStaticObjectField(winDel.get(), field)));
         const WideText text = toWideString(env, value.get());
         return text.text() == units(u"C:\\Programme\\Caf\u00e9\\setup.exe") ? std::string("stored")
                                                                              : narrow(text.text());
     },
     "stored", {}, {L"ERROR: could not get module name for WinDel"}},
    {"listener", Natives::Complete, {}, listen, "detached",
     {R"(startupPerformed "-q -x \u00e9\ud834\udd1e" daemon=true)", "startupPerformed null daemon=true"}, {},
     {kAnException}},
    {"listener_throws", Natives::Complete, {"-Drealjvm.startupPerformed=throw"}, listen, "detached",
     {R"(startupPerformed "-q -x \u00e9\ud834\udd1e" daemon=true)", "startupPerformed null daemon=true"},
     {L"ERROR: java.lang.IllegalStateException: startupPerformed failed",
      L"ERROR: java.lang.IllegalStateException: startupPerformed failed"}},
    {"helpers_string_array", Natives::Complete, {"-Drealjvm.count=5000"}, helperRun("strings"), "ran",
     {"stringArray 5000 in order"}},
    {"helpers_strings", Natives::Complete, {}, helperRun("texts"), "ran",
     {R"(roundTrip "" -> "")", R"(roundTrip "plain" -> "plain")", R"(roundTrip "a\u0000b" -> "a")",
      R"(roundTrip "\ud834\udd1e clef" -> "\ud834\udd1e clef")", R"(roundTrip "lone \udc00 low" -> "lone \udc00 low")",
      R"(roundTrip "Caf\u00e9 \u4e2d" -> "Caf\u00e9 \u4e2d")", "roundTrip null -> null"}},
    {"helpers_arrays", Natives::Complete, {}, helperRun("arrays"), "ran",
     {"copyBack 8 [1, 2, 3] [true, true, true] [1, 2]", "abort 8 [9, 9, 9] [false, true, false] [7, 7]", "null 0"}},
    {"win_gui_helper_hwnd", Natives::Complete, {}, helperRun("hwnd"), "ran", {"getHwnd0 1234 5678 0"}},
};

// Makes gtest print only the case name instead of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RealJvm : public testing::TestWithParam<Case> {};

TEST_P(RealJvm, Case) {
    // Only one JVM can be created per process, so every case after the first in the same process
    // is skipped.
    if (theVm != nullptr) GTEST_SKIP() << "one case per process (CTest runs each alone)";
    const Case& c = GetParam();
    // Clears the log before creating the JVM so that it holds only this case's lines.
    clearCapturedLog();
    JNIEnv* env = createJvm(c.natives, c.properties);
    ASSERT_NE(env, nullptr);
    const std::string outcome = c.run(env);
    // A pending exception would break the JNI calls inside events(), so the case stops here.
    ASSERT_FALSE(env->ExceptionCheck()) << "an exception is left pending";
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(events(env), c.events);

    const std::vector<std::wstring>& log = capturedLog();
    size_t at = 0;
    // Checks for an ordered subsequence: at moves past each match, so lines in between are allowed
    // but order is not. The log [a, x, b] satisfies [a, b] but not [b, a], and a repeated expected
    // line needs its own occurrence, as in listener_throws.
    for (const std::wstring& line : c.log) {
        while (at < log.size() && log[at] != line) ++at;
        EXPECT_LT(at, log.size()) << "missing in order: " << narrow(line);
        if (at < log.size()) ++at;
    }
    for (const std::wstring& line : c.absent)
        for (const std::wstring& logged : log) EXPECT_NE(logged, line);
    for (const std::wstring& logged : log) std::cout << "log: " << narrow(logged) << "\n";
    // theVm is deliberately not reset, so any later case in this process takes the skip above.
    theVm->DestroyJavaVM();
}

// Names each instance after the case, so the names must be valid test identifiers, such as
// registration_complete.
INSTANTIATE_TEST_SUITE_P(Cases, RealJvm, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
