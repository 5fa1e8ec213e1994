// Windows-side tests of the natives through the stand-in JVM of the test kit.
//
// A test runs a script's main in a child process (a process creates one JVM
// only): the child creates the JVM with the script on its class path, registers
// the natives of the chosen classes from the test executable's own exports with
// the records of the launcher's registration table, and calls main, whose
// `native` steps call the natives through the registered pointers. The test
// then reads the kit's trace: one `native` record per call, with the arguments,
// the result and the arguments after the call.
//
// A test executable made with cvl_natives_test() (CMakeLists.txt beside this
// file) gets its main from NativesHarnessMain.cpp and only holds TESTs:
//
//     TEST(Registry, ReadsWhatItWrote) {
//         const natives_harness::Run run = natives_harness::runScript(
//             "native Registry.setValue0 [1, \"Software\\\\T\", \"v\", {\"Integer\": 5}, 0]\n"
//             "native Registry.getValue0 [1, \"Software\\\\T\", \"v\", 0]\n",
//             {"Registry"});
//         ASSERT_TRUE(run.ok()) << run.failure;
//         ASSERT_EQ(run.calls.size(), 2u);
//         EXPECT_EQ(run.calls[1].result(), "{\"Integer\":5}");
//     }
#pragma once

#include <string>
#include <vector>

namespace natives_harness {

// Returns the raw JSON text of a top-level member of a JSON object line
// ("" when the line has no such member). Strings keep their quotes.
std::string jsonMember(const std::string& line, const std::string& key);

// One `native` record of the trace.
struct Call {
    std::string line;  // the whole JSON record
    std::string method() const;     // "Registry.getValue0" (class below the package)
    std::string result() const { return jsonMember(line, "result"); }
    std::string args() const { return jsonMember(line, "args"); }
    std::string after() const { return jsonMember(line, "after"); }
    // The pending exception's record, or "" when the native left none.
    std::string exception() const { return jsonMember(line, "exception"); }
    // The kit's error (for example an unregistered native), or "".
    std::string error() const { return jsonMember(line, "error"); }
};

struct Run {
    unsigned long exitCode = 0;
    std::string failure;             // why the child did not get to main ("" when it did)
    std::vector<Call> calls;         // the `native` records in order
    std::vector<std::string> trace;  // every trace line (warnings, leaks, calls into Java...)
    std::vector<std::string> output; // lines the natives wrote to standard output/error
    // The calls the child's hooks recorded (CallHooks.h), one JSON line each:
    // {"fn":"ShellExecuteW","verb":"runas",...}.
    std::vector<std::string> hooked;
    bool ok() const { return failure.empty() && exitCode == 0; }
    // Trace lines of one event ("leak", "warning", "call", ...).
    std::vector<std::string> events(const std::string& ev) const;
    // The hooked calls of one function ("SHChangeNotify", ...).
    std::vector<std::string> hookedCalls(const std::string& fn) const;
};

// Every record of trouble the stand-in runtime writes during a run (a JNI
// warning, a leak, a fatal end, copies unreleased when the JVM went) fails the
// test that made the run, unless the test allows that event for its runs:
//
//     natives_harness::AllowRecords allow({"leak"}, "the native leaks on purpose");
struct AllowRecords {
    AllowRecords(std::vector<std::string> events, const char* reason);
    ~AllowRecords();
    AllowRecords(const AllowRecords&) = delete;
    AllowRecords& operator=(const AllowRecords&) = delete;
};

// Runs `on main` with the given steps (one step per line, without the
// "on main"/"end" frame) in a child, with the natives of the classes (simple
// names, e.g. "Registry") registered; an entry "Class.method:SIG" registers
// that one native with the signature (for ShellLink.create0, which the table
// leaves out). `declarations` go before main in the
// script (e.g. "thread t\n...\nend\n"). The child's standard output and error
// are captured into Run::output.
Run runScript(const std::string& mainSteps, const std::vector<std::string>& classes,
              const std::string& declarations = {});

// Expects a run that reached main and whose natives left nothing behind: no
// unreleased copy ("leak"), no JNI warning, no pending exception, no kit error.
void expectClean(const Run& run);

// Escapes a text for a JSON string literal (backslashes, quotes, control
// characters; non-ASCII as \uXXXX from UTF-16).
std::string jsonString(const std::wstring& text);
std::string jsonString(const std::string& utf8);

}  // namespace natives_harness
