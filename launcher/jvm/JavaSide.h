// The launcher's calls into the Java side, given a JNI environment and plain
// values: the report of a Java exception, Common.initFromLauncher and the
// binding of a module's natives, WinDel.externalExecutable, the first-run gate,
// main with its argument array, the splash texts and the delivery of start-up
// notifications. Portable (JNI types only): the Windows layer supplies module
// names, configuration values and message boxes, and the host tests run this
// code against a real JVM.
//
// Rule of every function here: no JNI call is made while a Java exception is
// pending. An exception thrown by a Java method the launcher calls is reported
// (reportJavaException) and cleared before anything else happens.
#pragma once

#include <jni.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// True when no Java exception is pending. Otherwise logs the error line "an
// exception occurred" and the exception's string form as an error line, lets
// the JVM print it when describe is set, clears it and returns false.
bool reportJavaException(JNIEnv* env, bool describe);

// Calls Common.initFromLauncher(registered). False when the class or the
// method is missing (logged; nothing is pending afterwards). An exception the
// method throws is reported and cleared, and the result is still true: the
// launch goes on.
bool callInitFromLauncher(JNIEnv* env, bool registered);

// Binds the natives of a module: tells the Java side (initFromLauncher(true)),
// registers them through registerAll, and when that fails logs "registering
// helper dll failed" and tells the Java side again with false. An empty
// registerAll means the module has no registerNatives entry (logged, nothing
// is called).
using NativeRegistrar = std::function<bool(JNIEnv* env)>;
void bindModuleNatives(JNIEnv* env, const NativeRegistrar& registerAll);

// Stores the launcher's path (UTF-16 units) in WinDel.externalExecutable. An
// empty path is logged as a missing module name. Failures are logged only.
void storeExternalExecutable(JNIEnv* env, const std::wstring& modulePath);

// The first-run gate's answer.
enum class FirstRunGate {
    GoOn,           // firstRun returned true
    Stop,           // it returned false or threw (reported)
    ClassMissing,   // no FirstRun class
    MethodMissing,  // no firstRun ()Z
};
FirstRunGate callFirstRun(JNIEnv* env);

// How the call of main ended.
enum class MainOutcome {
    Returned,        // main returned normally
    Threw,           // main threw (reported with its string form and printed)
    ClassMissing,    // no launcher class
    MethodMissing,   // no main ([Ljava/lang/String;)V
    NoArguments,     // the argument array or one of its strings could not be made
};
// Logs and builds main's argument array (UTF-16 units, one string each) and
// calls main of the launcher class (slash form).
MainOutcome callMain(JNIEnv* env, const std::string& launcherClass, const std::vector<std::wstring>& arguments);

// One text line of the Java splash screen as configured; the launcher gives the
// integers no meaning of its own.
struct SplashLine {
    std::string text;    // 8-bit configuration text, modified UTF-8
    int first = 0;
    int second = 0;
    std::string colour;
    int third = 0;
    int fourth = 0;
};
struct SplashSettings {
    bool flag = false;  // the second boolean argument
    SplashLine line1;
    SplashLine line2;
};
// A Java string of a configuration text: decoded as modified UTF-8; a text
// that is not valid modified UTF-8 (written by an older builder in an 8-bit
// code page) has each byte widened instead, as the JVM must never be handed
// invalid modified UTF-8. Null when the JVM could not make it (exception
// pending).
jstring newConfigTextString(JNIEnv* env, const std::string& text);
// True when the bytes are valid modified UTF-8 (no NUL byte, no four-byte
// forms, every sequence complete and in its shortest form but C0 80).
bool isModifiedUtf8(const std::string& text);
// Hands the texts to WinLauncher.initAwtSplashConfig. Every failure is logged;
// an exception the method throws is reported and cleared: a failed cosmetic
// hand-over never stops the launch.
void handOverSplashSettings(JNIEnv* env, const SplashSettings& settings);

// The Java side of start-up notifications: Controller and startupPerformed,
// looked up until both are found; the class is a global reference.
struct StartupTarget {
    jclass controller = nullptr;
    jmethodID startupPerformed = nullptr;
};
// True when both are known (looked up now if needed); otherwise logs "error
// mailslot methods %p %p" and leaves nothing pending.
bool lookUpStartupPerformed(JNIEnv* env, StartupTarget& target);
// Hands one message to startupPerformed: null for the empty-command-line
// marker, otherwise a string of the message's UTF-16LE units. What the method
// throws is reported and cleared: the listener carries on.
void deliverStartupMessage(JNIEnv* env, StartupTarget& target, const unsigned char* data, std::size_t size);
// Drops the global reference of the target.
void releaseStartupTarget(JNIEnv* env, StartupTarget& target);
