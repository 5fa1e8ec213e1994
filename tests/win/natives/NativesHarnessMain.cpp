// The main of the natives' Windows-side tests and the child side of
// NativesHarness.h: "--natives-child SCRIPT CLASSES REPORT" creates the JVM
// with SCRIPT on its class path, registers the natives of CLASSES (comma
// separated simple names) from this executable's exports, and calls the
// script's main. Anything that stops it before main goes to REPORT.
#include <gtest/gtest.h>
#include <windows.h>

#include <jni.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "CallHooks.h"
#include "JreKit.h"
#include "KitChild.h"
#include "NativesHarness.h"
#include "Registration.h"
#include "../../rig/StartProcess.h"

namespace natives_harness {

namespace {

// Joined with a simple name such as "Registry" to give the slash-separated class name that the
// registration table and FindClass both use.
const char kPackage[] = "com/corvolane/runtime/installer/platform/win32/";

// Linear search of the registration table by full class name; returns nullptr when no entry
// matches.
const NativeClass* findClass(const std::string& simpleName) {
    for (const NativeClass& nativeClass : nativeClasses())
        if (std::string(nativeClass.name) == kPackage + simpleName) return &nativeClass;
    return nullptr;
}

// Registers one native that the table leaves out ("ShellLink.create0:SIG").
std::string registerExtra(JNIEnv* env, const std::string& entry) {
    // Example "ShellLink.create0:SIG" gives class "ShellLink", method "create0" and signature
    // "SIG". The colon is searched only after the dot.
    const size_t dot = entry.find('.');
    const size_t colon = entry.find(':', dot);
    if (colon == std::string::npos) return "no signature in " + entry;
    const std::string className = kPackage + entry.substr(0, dot);
    std::string method = entry.substr(dot + 1, colon - dot - 1);
    std::string signature = entry.substr(colon + 1);
    const std::string exportName = nativeExportName(className.c_str(), method.c_str());
    // The native is looked up by its export name in this executable's own module, the same way
    // registerClass looks up the table's natives.
    void* function = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), exportName.c_str()));
    if (function == nullptr) return "the test executable does not export " + exportName;
    const jclass javaClass = env->FindClass(className.c_str());
    if (javaClass == nullptr) {
        env->ExceptionClear();
        return "the JVM has no class " + className;
    }
    // RegisterNatives takes a single record here. The method and signature strings are locals that
    // outlive the call.
    JNINativeMethod record{method.data(), signature.data(), function};
    // A nonzero JNI result is reported together with the entry so the test failure names the
    // native.
    if (const jint result = env->RegisterNatives(javaClass, &record, 1))
        return "RegisterNatives of " + entry + " failed with " + std::to_string(result);
    env->DeleteLocalRef(javaClass);
    return {};
}

// Registers one class of the table from this executable's exports, or one
// native of the form "Class.method:SIG".
std::string registerClass(JNIEnv* env, const std::string& simpleName) {
    // A dot marks a single "Class.method:SIG" entry. A plain simple name registers the whole class
    // from the table.
    if (simpleName.find('.') != std::string::npos) return registerExtra(env, simpleName);
    const NativeClass* nativeClass = findClass(simpleName);
    if (nativeClass == nullptr) return "no class " + simpleName + " in the registration table";
    HMODULE self = GetModuleHandleW(nullptr);
    std::vector<JNINativeMethod> records;
    // Every export must exist before anything is registered, so a missing one fails the class
    // without a partial registration.
    for (const NativeMethod& method : nativeClass->methods) {
        const std::string exportName = nativeExportName(nativeClass->name, method.name);
        void* function = reinterpret_cast<void*>(GetProcAddress(self, exportName.c_str()));
        if (function == nullptr) return "the test executable does not export " + exportName;
        records.push_back({const_cast<char*>(method.name), const_cast<char*>(method.signature), function});
    }
    // FindClass leaves a pending exception on a miss, so it is cleared before the failure text
    // goes back.
    const jclass javaClass = env->FindClass(nativeClass->name);
    if (javaClass == nullptr) {
        env->ExceptionClear();
        return std::string("the JVM has no class ") + nativeClass->name;
    }
    if (const jint result = env->RegisterNatives(javaClass, records.data(), static_cast<jint>(records.size())))
        return "RegisterNatives of " + simpleName + " failed with " + std::to_string(result);
    env->DeleteLocalRef(javaClass);
    return {};
}

// Child side. Each failure before main writes its reason to reportFile and returns its own exit
// code: 6 hooks, 3 JVM, 4 registration, 5 no main.
int runChild(const std::wstring& script, const std::wstring& classes, const std::wstring& reportFile) {
    auto fail = [&](const std::string& why, int code) {
        jrekit::writeText(reportFile, why);
        return code;
    };
    // The hooks are installed before the JVM exists, and their records go to reportFile plus
    // ".hooks", which runScript reads into Run::hooked.
    if (!call_hooks::install(reportFile + L".hooks")) return fail("the call hooks found no import to replace", 6);
    JavaVM* vm = nullptr;
    // The script is the only class path entry, so the launcher class with main comes from the
    // script.
    JNIEnv* env = kitchild::createJvm(vm, {"-Djava.class.path=" + kitchild::utf8(script)});
    if (env == nullptr) return fail("the stand-in JVM was not created", 3);

    const std::string list = kitchild::utf8(classes);
    // Splits on commas and skips empty pieces. "Registry,,ShellLink" registers two classes; an
    // empty list registers none.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) {
            const std::string why = registerClass(env, list.substr(start, end - start));
            if (!why.empty()) return fail(why, 4);
        }
        start = end + 1;
    }

    const jclass launcher = env->FindClass("com/corvolane/runtime/launcher/WinLauncher");
    const jclass stringClass = env->FindClass("java/lang/String");
    const jmethodID main =
        launcher != nullptr ? env->GetStaticMethodID(launcher, "main", "([Ljava/lang/String;)V") : nullptr;
    if (main == nullptr || stringClass == nullptr) return fail("the JVM has no main to call", 5);
    // main gets an empty String array. Anything it throws is cleared on the next line so the JVM
    // can still be destroyed.
    env->CallStaticVoidMethod(launcher, main, env->NewObjectArray(0, stringClass, nullptr));
    env->ExceptionClear();
    vm->DestroyJavaVM();
    // The flushes push what the natives printed into the captured output file before the child
    // exits.
    fflush(stdout);
    fflush(stderr);
    return 0;
}

// Splits text into lines and drops a trailing CR. A final newline adds no empty line: "a\r\nb\n"
// gives {"a","b"}.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// Runs this executable as the child with its standard output and error in outFile.
DWORD startChild(const std::vector<std::wstring>& args, const std::wstring& outFile) {
    // The handle is inheritable so the child can write its standard output and error to it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // 0xffffffff is the no-start marker; runScript turns it into a failure when the child left no
    // report.
    if (out == INVALID_HANDLE_VALUE) return 0xffffffff;
    // Every argument is quoted, so temp paths with spaces reach the child as one argument each.
    std::wstring cmd = L"\"" + kitchild::ownPath() + L"\" --natives-child";
    for (const std::wstring& arg : args) cmd += L" \"" + arg + L"\"";
    // A failed start or a time-out is said in the child's output, which the
    // failure report shows.
    const DWORD code = rig::runAndWait(cmd, out);
    CloseHandle(out);
    return code;
}

// The end of the JSON value that starts at pos (a string, a number or word, or
// a bracketed value with everything nested in it).
size_t valueEnd(const std::string& text, size_t pos) {
    // Past the end, the end is pos itself, so callers get an empty value.
    if (pos >= text.size()) return pos;
    if (text[pos] == '"') {
        for (size_t i = pos + 1; i < text.size(); ++i) {
            // A backslash skips the following character, so an escaped quote does not end the
            // string: for "a\"b" the end is just past the last quote.
            if (text[i] == '\\') ++i;
            else if (text[i] == '"') return i + 1;
        }
        return text.size();
    }
    if (text[pos] == '{' || text[pos] == '[') {
        // Depth counts both kinds of bracket together, and strings are jumped over whole. In
        // {"k":"]"} the bracket inside the string never lowers the depth.
        int depth = 0;
        for (size_t i = pos; i < text.size(); ++i) {
            if (text[i] == '"') {
                // Minus one because the loop's ++i moves to the first character after the string.
                i = valueEnd(text, i) - 1;
            } else if (text[i] == '{' || text[i] == '[') {
                ++depth;
            } else if ((text[i] == '}' || text[i] == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return text.size();
    }
    // A number or bare word such as true or null runs up to the next separator or closing bracket.
    size_t i = pos;
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
    return i;
}

}  // namespace

std::string jsonMember(const std::string& line, const std::string& key) {
    // Walks the members of the outer object so that nested keys never match.
    size_t pos = line.find('{');
    if (pos == std::string::npos) return {};
    // Only spaces, commas and colons are skipped between tokens. Any other character where a name
    // should start ends the search with "".
    ++pos;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == ',')) ++pos;
        if (pos >= line.size() || line[pos] != '"') return {};
        const size_t nameEnd = valueEnd(line, pos);
        // The name is the key string without its quotes. For
        // {"ev":"native","result":{"Integer":5}} the names are ev and result.
        const std::string name = line.substr(pos + 1, nameEnd - pos - 2);
        pos = nameEnd;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == ':')) ++pos;
        const size_t end = valueEnd(line, pos);
        // The value comes back raw. In the record above, key "result" gives {"Integer":5} and key
        // "ev" gives "native" with its quotes.
        if (name == key) return line.substr(pos, end - pos);
        pos = end;
    }
    return {};
}

// Joins the unquoted class and method members and keeps only the part after the last slash.
// com/.../win32/Registry plus getValue0 gives "Registry.getValue0".
std::string Call::method() const {
    std::string className = jsonMember(line, "class");
    std::string name = jsonMember(line, "method");
    auto unquote = [](std::string& s) {
        if (s.size() >= 2 && s.front() == '"') s = s.substr(1, s.size() - 2);
    };
    unquote(className);
    unquote(name);
    const size_t slash = className.find_last_of('/');
    if (slash != std::string::npos) className = className.substr(slash + 1);
    return className + "." + name;
}

// Matches the fn member against the quoted name exactly, so "ShellExecute" does not match
// "ShellExecuteW".
std::vector<std::string> Run::hookedCalls(const std::string& fn) const {
    std::vector<std::string> out;
    for (const std::string& line : hooked)
        if (jsonMember(line, "fn") == "\"" + fn + "\"") out.push_back(line);
    return out;
}

namespace {
// One list shared by every AllowRecords; it holds the allowed events for the runs made while one
// is alive.
std::vector<std::string>& allowedRecords() {
    static std::vector<std::string> events;
    return events;
}

bool allowed(const std::string& ev) {
    for (const std::string& a : allowedRecords())
        if (a == ev) return true;
    return false;
}

// Fails the current test on each record of trouble it did not allow.
void failOnTrouble(const std::vector<std::string>& trace) {
    for (const std::string& line : trace) {
        std::string ev = jsonMember(line, "ev");
        // The ev value keeps its quotes from jsonMember, so they are cut off before the
        // comparisons.
        if (ev.size() >= 2) ev = ev.substr(1, ev.size() - 2);
        const bool trouble = ev == "warning" || ev == "leak" || ev == "fatal";
        // A destroy record counts as trouble only when its unreleased list is not the empty array
        // "[]".
        const bool unreleased = ev == "destroy" && jsonMember(line, "unreleased") != "[]";
        if (trouble && !allowed(ev))
            ADD_FAILURE() << "the stand-in runtime recorded trouble (allow it with AllowRecords if expected): " << line;
        if (unreleased && !allowed("unreleased"))
            ADD_FAILURE() << "copies unreleased when the JVM went (allow it with AllowRecords if expected): " << line;
    }
}
}  // namespace

// Replaces the whole allowed list rather than adding to it. The reason is only for the reader of
// the test.
AllowRecords::AllowRecords(std::vector<std::string> events, const char*) { allowedRecords() = std::move(events); }
// Clearing empties the list even if another AllowRecords set it, so the runs that follow allow
// nothing.
AllowRecords::~AllowRecords() { allowedRecords().clear(); }

std::vector<std::string> Run::events(const std::string& ev) const {
    std::vector<std::string> out;
    for (const std::string& line : trace)
        if (jsonMember(line, "ev") == "\"" + ev + "\"") out.push_back(line);
    return out;
}

Run runScript(const std::string& mainSteps, const std::vector<std::string>& classes, const std::string& declarations) {
    // Runs outside a test fall back to the name "outside".
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "outside";
    // Characters that cannot appear in a file name, such as the slash in parameterized test names,
    // become underscores.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':') c = '_';
    // The counter gives each run its own files, e.g. "...-ACLHandling.X-3", so a test that runs
    // several scripts never reads an earlier run's trace.
    static int sequence = 0;
    const std::wstring base = kitchild::tempDirectory() + L"cvl-natives-" + std::wstring(name.begin(), name.end()) +
                              L"-" + std::to_wstring(++sequence);
    const std::wstring trace = base + L".trace", script = base + L".jar", report = base + L".report",
                       output = base + L".out";
    // Stale files from an earlier process could otherwise pass as this run's trace, report or
    // hooks.
    DeleteFileW(trace.c_str());
    DeleteFileW(report.c_str());
    DeleteFileW((report + L".hooks").c_str());

    Run run;
    // The steps are framed as "on main ... end", after any declarations.
    if (!jrekit::writeScript(script, declarations + "on main\n" + mainSteps + "\nend\n")) {
        run.failure = "script not written";
        return run;
    }
    std::wstring classList;
    for (const std::string& c : classes) classList += (classList.empty() ? L"" : L",") + std::wstring(c.begin(), c.end());
    jrekit::setTraceFile(trace);
    run.exitCode = startChild({script, classList, report}, output);
    run.failure = jrekit::readText(report);
    // A report written by the child takes precedence over the no-start marker.
    if (run.exitCode == 0xffffffff && run.failure.empty())
        run.failure = "the child did not start: " + jrekit::readText(output);
    run.output = splitLines(jrekit::readText(output));
    run.trace = splitLines(jrekit::readText(trace));
    run.hooked = splitLines(jrekit::readText(report + L".hooks"));
    // Only records with ev "native" become calls; every other line stays in trace alone.
    for (const std::string& line : run.trace)
        if (jsonMember(line, "ev") == "\"native\"") run.calls.push_back({line});
    // Trouble fails the current test here, even when the caller then looks only at results.
    failOnTrouble(run.trace);
    return run;
}

void expectClean(const Run& run) {
    // The leak and warning checks print the first offending record only when they fail.
    EXPECT_TRUE(run.ok()) << run.failure << " exit " << run.exitCode;
    EXPECT_TRUE(run.events("leak").empty()) << run.events("leak").front();
    EXPECT_TRUE(run.events("warning").empty()) << run.events("warning").front();
    for (const Call& call : run.calls) {
        EXPECT_EQ(call.exception(), "") << call.line;
        EXPECT_EQ(call.error(), "") << call.line;
    }
}

std::string jsonString(const std::wstring& text) {
    std::string out = "\"";
    for (const wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out + "\"";
}

std::string jsonString(const std::string& utf8) {
    // The first call measures the UTF-16 length and the second fills the string, which then goes
    // through the wide overload.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return jsonString(wide);
}

}  // namespace natives_harness

// Exactly five wide arguments with the child flag select the child role; any other command line
// runs the Google Test suite.
int main(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr && count == 5 && std::wstring(wide[1]) == L"--natives-child")
        return natives_harness::runChild(wide[2], wide[3], wide[4]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
