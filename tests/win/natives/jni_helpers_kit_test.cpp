// The JNI helpers of the natives against the stand-in JVM of the test kit, which
// ends the process on misuse a JVM would crash on or reject under -Xcheck:jni
// (stale references, buffers released twice) and traces every release and the
// copies still unreleased when the JVM goes. The child ("--child REPORT") runs
// the helpers and writes failed checks to REPORT; its exit code counts them.
#include <gtest/gtest.h>
#include <windows.h>

#include <jni.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "JniHelpers.h"
#include "JreKit.h"
#include "KitChild.h"

namespace {

// ---- the child side ----------------------------------------------------------------

int failures = 0;
// Collects one line per failed CHILD_CHECK. runChild writes it to the report file, which the test
// expects to be empty.
std::string report;

// Counts and records a failure without gtest, because the child side returns from main before
// gtest is initialised. The do-while makes the macro a single statement.
#define CHILD_CHECK(condition)                                                          \
    do {                                                                                \
        if (!(condition)) {                                                             \
            ++failures;                                                                 \
            report += "line " + std::to_string(__LINE__) + ": " #condition "\n";        \
        }                                                                               \
    } while (0)

// Reads the whole Java string by its length with GetStringRegion, so embedded NULs stay.
// toWideString differs: the checks below expect its result to end at the first NUL. jchar and
// wchar_t are both 16 bits on Windows.
std::wstring javaText(JNIEnv* env, jstring string) {
    std::wstring text(static_cast<size_t>(env->GetStringLength(string)), L'\0');
    env->GetStringRegion(string, 0, static_cast<jsize>(text.size()), reinterpret_cast<jchar*>(text.data()));
    return text;
}

// Exit code: 100 when no JVM is created, 101 when the report cannot be written, otherwise the
// number of failed checks.
int runChild(const std::wstring& reportFile) {
    JavaVM* vm = nullptr;
    JNIEnv* env = kitchild::createJvm(vm, {});
    if (env == nullptr) return 100;

    {
        // A five-unit string with a NUL at index 2; toWideString is expected to yield "ab".
        const jchar withNul[] = {u'a', u'b', 0, u'c', u'd'};
        const LocalRef<jstring> string(env, env->NewString(withNul, 5));
        const WideText text = toWideString(env, string.get());
        CHILD_CHECK(text.get() != nullptr && std::wstring(text.get()) == L"ab");

        // A surrogate pair is expected to pass through as the same two UTF-16 units.
        const jchar nonAscii[] = {0xC4, 0x3C0, 0xD83D, 0xDE00};
        const LocalRef<jstring> wide(env, env->NewString(nonAscii, 4));
        CHILD_CHECK(toWideString(env, wide.get()).text() == L"\u00c4\u03c0\xD83D\xDE00");

        // Zero length gives empty but non-null text, while a null jstring gives a null result.
        const LocalRef<jstring> empty(env, env->NewString(withNul, 0));
        const WideText emptyText = toWideString(env, empty.get());
        CHILD_CHECK(emptyText.get() != nullptr && emptyText.get()[0] == L'\0');
        CHILD_CHECK(toWideString(env, nullptr).isNull());
    }
    {
        // The check expects the Java string to end at the literal's NUL, without the tail.
        const LocalRef<jstring> made(env, newJavaString(env, L"C:\\Temp\u00e9\0tail"));
        CHILD_CHECK(made && javaText(env, made.get()) == L"C:\\Temp\u00e9");
    }
    {
        const LocalRef<jobjectArray> array(env, newStringArray(env, {L"one", L"", L"three"}));
        CHILD_CHECK(array && env->GetArrayLength(array.get()) == 3);
        // Elements are read only when the array has the expected length, so a wrong array is never
        // indexed.
        if (array && env->GetArrayLength(array.get()) == 3) {
            const LocalRef<jstring> first(env, static_cast<jstring>(env->GetObjectArrayElement(array.get(), 0)));
            const LocalRef<jstring> third(env, static_cast<jstring>(env->GetObjectArrayElement(array.get(), 2)));
            CHILD_CHECK(javaText(env, first.get()) == L"one");
            CHILD_CHECK(javaText(env, third.get()) == L"three");
        }
    }
    {
        const LocalRef<jbyteArray> bytes(env, env->NewByteArray(3));
        const jbyte initial[] = {1, 2, 3};
        env->SetByteArrayRegion(bytes.get(), 0, 3, initial);
        {
            // CopyBack writes the change to element 0 back when filled leaves its scope; elements
            // 1 and 2 keep 2 and 3.
            ArrayElements<jbyte> filled(env, bytes.get(), ReleaseMode::CopyBack);
            CHILD_CHECK(filled.length() == 3);
            if (filled.get() != nullptr) filled[0] = 9;
        }
        jbyte after[3] = {};
        env->GetByteArrayRegion(bytes.get(), 0, 3, after);
        CHILD_CHECK(after[0] == 9 && after[1] == 2 && after[2] == 3);

        const LocalRef<jbooleanArray> flags(env, env->NewBooleanArray(2));
        const jboolean flagsInitial[] = {JNI_FALSE, JNI_TRUE};
        env->SetBooleanArrayRegion(flags.get(), 0, 2, flagsInitial);
        {
            // Abort drops the write to element 0 on release, so the flags stay false, true.
            ArrayElements<jboolean> read(env, flags.get(), ReleaseMode::Abort);
            CHILD_CHECK(read.length() == 2 && read[1] == JNI_TRUE);
            if (read.get() != nullptr) read[0] = JNI_TRUE;
        }
        jboolean flagsAfter[2] = {};
        env->GetBooleanArrayRegion(flags.get(), 0, 2, flagsAfter);
        CHILD_CHECK(flagsAfter[0] == JNI_FALSE && flagsAfter[1] == JNI_TRUE);

        // A new int array is all zero; after copy-back only element 1 holds 80.
        const LocalRef<jintArray> ints(env, env->NewIntArray(2));
        {
            ArrayElements<jint> filled(env, ints.get(), ReleaseMode::CopyBack);
            if (filled.get() != nullptr) filled[1] = 80;
        }
        jint intsAfter[2] = {};
        env->GetIntArrayRegion(ints.get(), 0, 2, intsAfter);
        CHILD_CHECK(intsAfter[0] == 0 && intsAfter[1] == 80);
    }
    // The JVM is destroyed before the report is written, so the kit traces its destroy event with
    // any copies still unreleased.
    vm->DestroyJavaVM();
    return jrekit::writeText(reportFile, report) ? failures : 101;
}

// ---- the case -----------------------------------------------------------------------

TEST(JniHelpersInTheKitsJvm, CopyConvertAndReleaseEverythingTheyTake) {
    const std::wstring base = kitchild::tempDirectory() + L"cvl-jni-helpers";
    const std::wstring trace = base + L".trace", reportFile = base + L".report";
    // Old trace and report files are removed so that lines from an earlier run are not counted.
    DeleteFileW(trace.c_str());
    DeleteFileW(reportFile.c_str());
    jrekit::setTraceFile(trace);

    EXPECT_EQ(kitchild::runChild({reportFile}), 0u) << jrekit::readText(reportFile);
    EXPECT_EQ(jrekit::readText(reportFile), "");
    // The streamed front() is evaluated only when the expectation fails, that is, only when the
    // list is not empty.
    EXPECT_TRUE(jrekit::traceLines(trace, "fatal").empty()) << jrekit::traceLines(trace, "fatal").front();
    EXPECT_TRUE(jrekit::traceLines(trace, "warning").empty()) << jrekit::traceLines(trace, "warning").front();
    const std::vector<std::string> destroy = jrekit::traceLines(trace, "destroy");
    ASSERT_EQ(destroy.size(), 1u);
    EXPECT_NE(destroy[0].find("\"unreleased\":[]"), std::string::npos) << destroy[0];
    // Copy-back for the arrays that were filled, none for the one only read.
    std::vector<std::string> modes;
    // Picks the text between "mode":" and the next quote. 8 is the length of that prefix, so a
    // line with "mode":"0" yields 0.
    for (const std::string& line : jrekit::traceLines(trace, "release")) {
        const size_t at = line.find("\"mode\":\"");
        if (at != std::string::npos) modes.push_back(line.substr(at + 8, line.find('"', at + 8) - at - 8));
    }
    // Releases in order: the byte array copied back (0), the boolean array aborted, and the int
    // array copied back.
    EXPECT_EQ(modes, (std::vector<std::string>{"0", "JNI_ABORT", "0"}));
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Exactly "--child REPORT" (three entries counting the program) runs the child side; any other
    // command line runs the gtest cases.
    if (wide != nullptr && count == 3 && std::wstring(wide[1]) == L"--child") return runChild(wide[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
