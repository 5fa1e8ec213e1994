/*
 * Makes the launcher's calls into Java classes through JNI. Each function finds its class and
 * method by name and reports a missing one by its return value or a log line. reportJavaException
 * is the common way out for a pending exception: it logs the exception's string form, optionally
 * rethrows it for the JVM to print, and returns with nothing pending, so callers can go on making
 * JNI calls. bindModuleNatives is built on callInitFromLauncher. StartupTarget carries a global
 * class reference and a method ID from one deliverStartupMessage call to the next until
 * releaseStartupTarget drops them.
 */
#include "jvm/JavaSide.h"

#include "JniHelpers.h"
#include "base/Log.h"
#include "jvm/SingleInstanceText.h"

namespace {

constexpr char kCommonClass[] = "com/corvolane/runtime/installer/platform/win32/Common";
constexpr char kWinDelClass[] = "com/velto/runtime/util/WinDel";
constexpr char kFirstRunClass[] = "com/corvolane/runtime/launcher/FirstRun";
constexpr char kSplashClass[] = "com/velto/runtime/WinLauncher";
// The signature matches the call in handOverSplashSettings: two booleans, then for each of the two
// lines a String, two ints, a String and two ints.
constexpr char kSplashSignature[] =
    "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V";
constexpr char kControllerClass[] = "com/velto/Controller";

// A lookup that failed leaves the JVM's error pending; the caller reports the
// failure in its own words, so the JVM's error is dropped.
void dropPendingError(JNIEnv* env) {
    // ExceptionCheck and ExceptionClear are among the JNI calls allowed while an exception is
    // pending.
    if (env->ExceptionCheck()) env->ExceptionClear();
}

}  // namespace

// Returns true at once when env is null or nothing is pending. On every other path the exception
// is cleared before the function returns false.
bool reportJavaException(JNIEnv* env, bool describe) {
    if (env == nullptr || !env->ExceptionCheck()) return true;
    logError(L"an exception occurred");
    // Only a few JNI functions may run while an exception is pending: take it
    // aside, ask it for its string form through its own class, and raise it
    // again for the JVM to print.
    const LocalRef<jthrowable> exception(env, env->ExceptionOccurred());
    env->ExceptionClear();
    // When no throwable object could be obtained, there is nothing to describe, but the result is
    // still false because an exception was pending.
    if (!exception) return false;
    {
        const LocalRef<jclass> type(env, env->GetObjectClass(exception.get()));
        const jmethodID toString = type ? env->GetMethodID(type.get(), "toString", "()Ljava/lang/String;") : nullptr;
        LocalRef<jstring> text(env, nullptr);
        // toString may itself throw. That second exception is cleared and its text dropped, so
        // only the original exception is rethrown below.
        if (toString != nullptr) text.reset(static_cast<jstring>(env->CallObjectMethod(exception.get(), toString)));
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            text.reset();
        }
        if (text) {
            const WideText line = toWideString(env, text.get());
            // If the conversion fails, whatever it left pending is cleared instead of logging a
            // line.
            if (line.failed())
                dropPendingError(env);
            else
                logError(L"%s", line.get());
        }
    }
    // Throw returns 0 when the exception was raised again. Only then is ExceptionDescribe called,
    // and the clear that follows leaves nothing pending on every path, including when describe is
    // false.
    if (describe && env->Throw(exception.get()) == 0) env->ExceptionDescribe();
    env->ExceptionClear();
    return false;
}

bool callInitFromLauncher(JNIEnv* env, bool registered) {
    const LocalRef<jclass> common(env, env->FindClass(kCommonClass));
    if (!common) {
        dropPendingError(env);
        logError(L"did not find com/corvolane/runtime/installer/platform/win32/Common");
        return false;
    }
    const jmethodID init = env->GetStaticMethodID(common.get(), "initFromLauncher", "(Z)V");
    if (init == nullptr) {
        dropPendingError(env);
        logError(L"did not find initMethod");
        return false;
    }
    env->CallStaticVoidMethod(common.get(), init, registered ? JNI_TRUE : JNI_FALSE);
    // The Java side's bookkeeping failed; the natives are bound all the same.
    reportJavaException(env, true);
    return true;
}

void bindModuleNatives(JNIEnv* env, const NativeRegistrar& registerAll) {
    if (!registerAll) {
        logError(L"did not find register natives in helper dll");
        return;
    }
    // When Common or initFromLauncher is missing, registerAll is never called.
    if (!callInitFromLauncher(env, true)) return;
    const bool registered = registerAll(env);
    // A module's entry reports its own failures; whatever it left pending is
    // reported here so that the launch goes on cleanly.
    reportJavaException(env, false);
    if (!registered) {
        logError(L"registering helper dll failed");
        // The result of this second call is not used, and its failure is already logged inside it.
        callInitFromLauncher(env, false);
    }
}

void storeExternalExecutable(JNIEnv* env, const std::wstring& modulePath) {
    const LocalRef<jclass> winDel(env, env->FindClass(kWinDelClass));
    if (!winDel) {
        dropPendingError(env);
        logError(L"did not find WinDel class");
        return;
    }
    const jfieldID field = env->GetStaticFieldID(winDel.get(), "externalExecutable", "Ljava/lang/String;");
    if (field == nullptr) {
        dropPendingError(env);
        logError(L"did not find WinDel field");
        return;
    }
    // The empty path is checked after the lookups, so a missing class or field is logged first.
    if (modulePath.empty()) {
        logError(L"could not get module name for WinDel");
        return;
    }
    const LocalRef<jstring> path(env, newJavaString(env, modulePath));
    if (!path) {
        dropPendingError(env);
        logError(L"could not create string for WinDel");
        return;
    }
    env->SetStaticObjectField(winDel.get(), field, path.get());
}

FirstRunGate callFirstRun(JNIEnv* env) {
    const LocalRef<jclass> firstRunClass(env, env->FindClass(kFirstRunClass));
    if (!firstRunClass) {
        dropPendingError(env);
        return FirstRunGate::ClassMissing;
    }
    const jmethodID firstRun = env->GetStaticMethodID(firstRunClass.get(), "firstRun", "()Z");
    if (firstRun == nullptr) {
        dropPendingError(env);
        return FirstRunGate::MethodMissing;
    }
    // If firstRun throws, its boolean result is not used: reportJavaException returns false and
    // the gate answers Stop.
    const bool goOn = env->CallStaticBooleanMethod(firstRunClass.get(), firstRun) != JNI_FALSE;
    // An exception is reported whatever firstRun returned, and stops the launch.
    const bool noException = reportJavaException(env, true);
    return goOn && noException ? FirstRunGate::GoOn : FirstRunGate::Stop;
}

MainOutcome callMain(JNIEnv* env, const std::string& launcherClass, const std::vector<std::wstring>& arguments) {
    logMessage(L"main class: %S", launcherClass.c_str());
    const LocalRef<jclass> launcher(env, env->FindClass(launcherClass.c_str()));
    if (!launcher) {
        dropPendingError(env);
        logError(L"could not find main class");
        return MainOutcome::ClassMissing;
    }
    const jmethodID main = env->GetStaticMethodID(launcher.get(), "main", "([Ljava/lang/String;)V");
    if (main == nullptr) {
        dropPendingError(env);
        logError(L"could not find main method");
        return MainOutcome::MethodMissing;
    }
    logMessage(L"param count: %d", static_cast<int>(arguments.size()));

    // Without its argument array main cannot be called: the JVM's error is
    // reported and the launch fails.
    const LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    const LocalRef<jobjectArray> array(
        env, stringClass ? env->NewObjectArray(static_cast<jsize>(arguments.size()), stringClass.get(), nullptr) : nullptr);
    if (!array) {
        reportJavaException(env, true);
        logError(L"could not create the argument array of main");
        return MainOutcome::NoArguments;
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        logMessage(L"param %d: %s", static_cast<int>(i), arguments[i].c_str());
        // One local reference at a time, whatever the number of arguments.
        const LocalRef<jstring> argument(env, newJavaString(env, arguments[i]));
        if (!argument) {
            reportJavaException(env, true);
            logError(L"could not create argument %d of main", static_cast<int>(i));
            return MainOutcome::NoArguments;
        }
        // The array holds its own reference to each string, so the element stays after the local
        // reference goes.
        env->SetObjectArrayElement(array.get(), static_cast<jsize>(i), argument.get());
    }

    logMessage(L"calling main");
    env->CallStaticVoidMethod(launcher.get(), main, array.get());
    logMessage(L"main returned");
    // Returned only when main returned with nothing pending; otherwise main's exception is
    // reported and the outcome is Threw.
    return reportJavaException(env, true) ? MainOutcome::Returned : MainOutcome::Threw;
}

// Walks the text one sequence at a time. Examples: C0 80 decodes to 0 and is accepted, C1 81
// decodes to 0x41 and is rejected as too long, and E0 80 80 decodes to 0, below 0x800, and is
// rejected. A continuation byte as lead or an F0 lead reaches the final else and is rejected.
bool isModifiedUtf8(const std::string& text) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    // The bound check makes a sequence cut short at the end of the text invalid.
    const auto continuation = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++i;
        } else if ((lead & 0xE0) == 0xC0) {
            if (!continuation(i + 1)) return false;
            const unsigned value = ((lead & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
            if (value != 0 && value < 0x80) return false;
            i += 2;
        } else if ((lead & 0xF0) == 0xE0) {
            if (!continuation(i + 1) || !continuation(i + 2)) return false;
            const unsigned value = ((lead & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
            if (value < 0x800) return false;
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

jstring newConfigTextString(JNIEnv* env, const std::string& text) {
    // NewStringUTF reads up to the first NUL, and the check has already rejected any NUL byte, so
    // the whole text is read.
    if (isModifiedUtf8(text)) return env->NewStringUTF(text.c_str());
    std::vector<jchar> units(text.begin(), text.end());
    // Each unit is set from the unsigned byte so that 0xE9 becomes U+00E9 whatever the signedness
    // of char, e.g. "caf" plus 0xE9 gives "café".
    for (size_t i = 0; i < text.size(); ++i) units[i] = static_cast<unsigned char>(text[i]);
    return env->NewString(units.data(), static_cast<jsize>(units.size()));
}

void handOverSplashSettings(JNIEnv* env, const SplashSettings& settings) {
    const LocalRef<jclass> launcher(env, env->FindClass(kSplashClass));
    if (!launcher) {
        dropPendingError(env);
        logError(L"could not find main class for splash properties");
        return;
    }
    const jmethodID method = env->GetStaticMethodID(launcher.get(), "initAwtSplashConfig", kSplashSignature);
    if (method == nullptr) {
        dropPendingError(env);
        logError(L"could not find method for splash properties");
        return;
    }
    // The four strings are kept in the order the signature needs: line1's text and colour, then
    // line2's.
    std::vector<LocalRef<jstring>> texts;
    for (const std::string* text :
         {&settings.line1.text, &settings.line1.colour, &settings.line2.text, &settings.line2.colour}) {
        texts.emplace_back(env, newConfigTextString(env, *text));
        // A null string means an exception is pending. It is reported, and initAwtSplashConfig is
        // not called.
        if (!texts.back()) {
            reportJavaException(env, true);
            return;
        }
    }
    const SplashLine& a = settings.line1;
    const SplashLine& b = settings.line2;
    // The first boolean argument is always JNI_TRUE.
    env->CallStaticVoidMethod(launcher.get(), method, JNI_TRUE, settings.flag ? JNI_TRUE : JNI_FALSE, texts[0].get(),
                              a.first, a.second, texts[1].get(), a.third, a.fourth, texts[2].get(), b.first, b.second,
                              texts[3].get(), b.third, b.fourth);
    // The texts are cosmetic: an exception is reported here and the launch
    // goes on, so that main neither runs into it nor is blamed for it.
    reportJavaException(env, true);
}

bool lookUpStartupPerformed(JNIEnv* env, StartupTarget& target) {
    // Both are kept in target once found, so later messages skip the lookups.
    if (target.controller != nullptr && target.startupPerformed != nullptr) return true;
    if (target.controller == nullptr) {
        const LocalRef<jclass> local(env, env->FindClass(kControllerClass));
        // The global reference keeps the class valid after the local reference is released.
        if (local) target.controller = static_cast<jclass>(env->NewGlobalRef(local.get()));
        // Clears the error of a failed FindClass, or of a NewGlobalRef that returned null.
        dropPendingError(env);
    }
    if (target.controller != nullptr) {
        target.startupPerformed =
            env->GetStaticMethodID(target.controller, "startupPerformed", "(Ljava/lang/String;)V");
        // A failed lookup must not leave the next message running into its error.
        dropPendingError(env);
    }
    if (target.controller == nullptr || target.startupPerformed == nullptr) {
        logMessage(L"error mailslot methods %p %p", static_cast<void*>(target.controller),
                   reinterpret_cast<void*>(target.startupPerformed));
        return false;
    }
    return true;
}

void deliverStartupMessage(JNIEnv* env, StartupTarget& target, const unsigned char* data, std::size_t size) {
    if (!lookUpStartupPerformed(env, target)) return;
    if (isEmptyCommandLineMarker(data, size)) {
        // The empty-command-line marker is passed to startupPerformed as a null string rather than
        // an empty one.
        env->CallStaticVoidMethod(target.controller, target.startupPerformed, nullptr);
    } else {
        // Bytes are read in little-endian pairs, e.g. 41 00 gives 'A'. An odd trailing byte is not
        // used.
        std::vector<jchar> units(size / 2);
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<jchar>(data[2 * i] | (data[2 * i + 1] << 8));
        const LocalRef<jstring> text(env, env->NewString(units.data(), static_cast<jsize>(units.size())));
        if (!text) {
            dropPendingError(env);
            logMessage(L"error mailslot string");
            return;
        }
        env->CallStaticVoidMethod(target.controller, target.startupPerformed, text.get());
    }
    // What startupPerformed throws is reported; the listener carries on.
    reportJavaException(env, true);
}

void releaseStartupTarget(JNIEnv* env, StartupTarget& target) {
    if (target.controller != nullptr) env->DeleteGlobalRef(target.controller);
    // Resetting target to empty makes a later lookUpStartupPerformed look both up again.
    target = {};
}
