/*
 * Holds the table of Java classes with their native method names and JNI descriptors, and walks it
 * to bind the natives. registerNativeTable goes class by class: it loads the class, builds each
 * export name with nativeExportName, asks the caller's lookup for the function, and hands the
 * collected records to RegisterNatives in one call. allNativeExportNames uses the same table and
 * the same name builder, so the listed names and the names looked up at registration agree. All
 * tables are constant data, and the functions share no mutable state.
 */
#include "Registration.h"

#include <array>

#include "JniHelpers.h"

namespace {

// Joined to every class name by string-literal concatenation, giving the slash form that FindClass
// and nativeExportName need; CVL_PLATFORM_PACKAGE "Misc" becomes one literal.
#define CVL_PLATFORM_PACKAGE "com/corvolane/runtime/installer/platform/win32/"

// Each entry pairs a Java method name with its JNI descriptor. The descriptor must match the Java
// declaration exactly, or RegisterNatives fails for the whole class; here it is a String, five
// booleans, an int and a String, returning boolean.
constexpr NativeMethod kACLHandling[] = {
    {"addACE", "(Ljava/lang/String;ZZZZZILjava/lang/String;)Z"},
};

constexpr NativeMethod kFileVersion[] = {
    {"compare0", "(Ljava/lang/String;Ljava/lang/String;)I"},
};

constexpr NativeMethod kFolderInfo[] = {
    {"getSpecialFolder0", "(IZ)Ljava/lang/String;"},
    {"getPathFromRegistry0", "(Ljava/lang/String;)Ljava/lang/String;"},
    {"getWindowsDirectory0", "()Ljava/lang/String;"},
    {"getSystemDirectory0", "()Ljava/lang/String;"},
    {"getDriveType0", "(Ljava/lang/String;)I"},
    {"getShortPathName0", "(Ljava/lang/String;)Ljava/lang/String;"},
    {"getDownloadsDirectory0", "()Ljava/lang/String;"},
};

constexpr NativeMethod kMisc[] = {
    {"reboot0", "()V"},
    {"getRunningModules0", "(Z)[Ljava/lang/String;"},
    {"getEnvVarPairs0", "()[Ljava/lang/String;"},
    {"broadcastSettingChange0", "()V"},
    {"getPhysicalMemory0", "()J"},
    {"getFreeDiskSpace0", "(Ljava/lang/String;)J"},
    {"moveWithDelayUntilReboot0", "(Ljava/lang/String;Ljava/lang/String;)Z"},
    {"toFront0", "()V"},
    {"terminateProcesses0", "([IZI)I"},
    {"getWindowTitle0", "(I)Ljava/lang/String;"},
    {"launch0", "(Ljava/lang/String;Ljava/lang/String;)I"},
};

// The return type names the nested Result class with '$', the form the JVM uses in descriptors.
constexpr NativeMethod kObjectPicker[] = {
    {"show0", "(ZZZZZ)[L" CVL_PLATFORM_PACKAGE "ObjectPicker$Result;"},
};

constexpr NativeMethod kRegistry[] = {
    {"keyExists0", "(ILjava/lang/String;I)Z"},
    {"createKey0", "(ILjava/lang/String;I)Z"},
    {"getValue0", "(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;"},
    {"setValue0", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/Object;II)Z"},
    {"deleteValue0", "(ILjava/lang/String;Ljava/lang/String;I)V"},
    {"deleteKey0", "(ILjava/lang/String;ZI)V"},
    {"saveKey0", "(ILjava/lang/String;Ljava/lang/String;I)Z"},
    {"restoreKey0", "(ILjava/lang/String;Ljava/lang/String;I)Z"},
    {"enumSubKeys0", "(ILjava/lang/String;I)[Ljava/lang/String;"},
    {"enumValues0", "(ILjava/lang/String;I)[Ljava/lang/String;"},
    {"changeNotifyAssociations0", "()V"},
};

// Export names are derived from these method names verbatim, so uninitialize, unlike its
// neighbours, has no trailing 0 and must be exported as ..._ShellLink_uninitialize.
constexpr NativeMethod kShellLink[] = {
    {"createWide0",
     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;ZLjava/lang/String;I)Z"},
    {"changeNotify0", "([B[B)Z"},
    {"initialize0", "()Z"},
    {"uninitialize", "()Z"},
};

constexpr NativeMethod kVistaFileChooser[] = {
    {"initialize0", "()V"},
    {"displayDialog0",
     "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IIZLjava/lang/String;"
     "[Ljava/lang/String;[Ljava/lang/String;I[Ljava/lang/String;[Z)[Ljava/lang/String;"},
};

constexpr NativeMethod kVistaTaskDialog[] = {
    {"show0", "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIILjava/lang/String;[Ljava/lang/String;I)I"},
};

constexpr NativeMethod kWin32CommunicationBackend[] = {
    {"getInvalidHandle0", "()J"},
    {"createListener0", "(Ljava/lang/String;)J"},
    {"readDataBlock0", "(J)[B"},
    {"writeDataBlock0", "(J[B)Z"},
    {"connectClient0", "(Ljava/lang/String;)J"},
    {"connectNamedPipe0", "(J)Z"},
    {"disconnectNamedPipe0", "(J)V"},
    {"closeHandle0", "(J)V"},
    {"isProcessAlive0", "(I)Z"},
    {"getCurrentProcessId0", "()I"},
};

constexpr NativeMethod kWin32Services[] = {
    {"installService0", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I"},
    {"changeServiceConfig0",
     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IILjava/lang/String;Ljava/lang/String;"
     "Ljava/lang/String;Ljava/lang/String;)I"},
    {"setRestartServiceConfig0", "(Ljava/lang/String;ZI)I"},
    {"stopService0", "(Ljava/lang/String;)I"},
    {"startService0", "(Ljava/lang/String;)I"},
    {"uninstallService0", "(Ljava/lang/String;)I"},
    {"queryStatus0", "(Ljava/lang/String;)I"},
    {"getStartType0", "(Ljava/lang/String;)I"},
    {"getServiceBinary0", "(Ljava/lang/String;)Ljava/lang/String;"},
};

constexpr NativeMethod kWin32UserInfo[] = {
    {"isMemberOfGroup0", "(I)Z"},
    {"executeElevated0", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)Z"},
    {"getElevationType0", "()I"},
    {"addUser0",
     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;ZZ)"
     "Ljava/lang/String;"},
    {"deleteUser0", "(Ljava/lang/String;Ljava/lang/String;)I"},
    {"deleteLocalGroup0", "(Ljava/lang/String;Ljava/lang/String;)I"},
    {"getAccountName0", "(Ljava/lang/String;Z)Ljava/lang/String;"},
    {"getUserProfileDirectory0", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"},
    {"getUserSid0", "()Ljava/lang/String;"},
    {"setLsaAccountRight0", "(Ljava/lang/String;Ljava/lang/String;Z)Z"},
};

constexpr NativeMethod kWinGuiHelper[] = {
    {"getHwnd0", "(Ljava/lang/reflect/Method;Ljava/lang/Object;)J"},
};

// Registration order (alphabetical by class name).
constexpr std::array<NativeClass, 13> kClasses = {{
    {CVL_PLATFORM_PACKAGE "ACLHandling", kACLHandling},
    {CVL_PLATFORM_PACKAGE "FileVersion", kFileVersion},
    {CVL_PLATFORM_PACKAGE "FolderInfo", kFolderInfo},
    {CVL_PLATFORM_PACKAGE "Misc", kMisc},
    {CVL_PLATFORM_PACKAGE "ObjectPicker", kObjectPicker},
    {CVL_PLATFORM_PACKAGE "Registry", kRegistry},
    {CVL_PLATFORM_PACKAGE "ShellLink", kShellLink},
    {CVL_PLATFORM_PACKAGE "VistaFileChooser", kVistaFileChooser},
    {CVL_PLATFORM_PACKAGE "VistaTaskDialog", kVistaTaskDialog},
    {CVL_PLATFORM_PACKAGE "Win32CommunicationBackend", kWin32CommunicationBackend},
    {CVL_PLATFORM_PACKAGE "Win32Services", kWin32Services},
    {CVL_PLATFORM_PACKAGE "Win32UserInfo", kWin32UserInfo},
    {CVL_PLATFORM_PACKAGE "WinGuiHelper", kWinGuiHelper},
}};

// Exported but never registered: the link creation that takes its texts as
// 8-bit byte arrays.
constexpr const char* kShellLinkUnregistered[] = {"create0"};

// Each char becomes one wchar_t of the same code; the texts it receives are built from the ASCII
// names in the tables.
std::wstring widenAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Logs one failure; the table's names hold no '%', so the text can be the format.
void logFailure(NativeErrorLog logError, const std::string& text) { logError(widenAscii(text).c_str()); }

// A failed lookup or registration leaves the JVM's exception pending; it has
// been reported here, and the launch goes on without these natives.
void dropPendingException(JNIEnv* env) {
    // This has to run before the next JNI call, because most JNI functions must not be called
    // while an exception is pending.
    if (env->ExceptionCheck()) env->ExceptionClear();
}

}  // namespace

// The std::array converts to a span over all 13 entries; the table is static, so the span stays
// valid for the life of the process.
std::span<const NativeClass> nativeClasses() { return kClasses; }

// For example, the class ".../win32/Misc" with method "reboot0" gives
// "Java_com_corvolane_runtime_installer_platform_win32_Misc_reboot0". No JNI escaping is done, so
// the result is the short name only while names hold no '_', '$' or non-ASCII character, and every
// table name meets this.
std::string nativeExportName(const char* className, const char* methodName) {
    std::string name = "Java_";
    for (const char* c = className; *c != 0; ++c) name.push_back(*c == '/' ? '_' : *c);
    name += '_';
    name += methodName;
    return name;
}

// There are 69 registered names in table order, then create0, for 70 in all.
std::vector<std::string> allNativeExportNames() {
    std::vector<std::string> names;
    for (const NativeClass& nativeClass : kClasses)
        for (const NativeMethod& method : nativeClass.methods)
            names.push_back(nativeExportName(nativeClass.name, method.name));
    // create0 has no table entry, so the ShellLink class path is spelled out here.
    for (const char* method : kShellLinkUnregistered)
        names.push_back(nativeExportName(CVL_PLATFORM_PACKAGE "ShellLink", method));
    return names;
}

// Classes before a failing one stay registered, and the classes after it are never tried.
bool registerNativeTable(JNIEnv* env, const NativeExportLookup& lookup, NativeErrorLog logError) {
    for (const NativeClass& nativeClass : kClasses) {
        const LocalRef<jclass> classRef(env, env->FindClass(nativeClass.name));
        // A missing class ends the walk at once; FindClass's pending exception is cleared before
        // the log line is written.
        if (!classRef) {
            dropPendingException(env);
            logFailure(logError, std::string("could not load class ") + nativeClass.name);
            return false;
        }

        // The records point into the constant table strings, which outlive the RegisterNatives
        // call.
        std::vector<JNINativeMethod> records;
        records.reserve(nativeClass.methods.size());
        for (const NativeMethod& method : nativeClass.methods) {
            const std::string exportName = nativeExportName(nativeClass.name, method.name);
            void* function = lookup(exportName.c_str());
            // A missing export ends the walk before RegisterNatives runs for this class, so none
            // of its methods is bound, not only the missing one. No JNI exception is pending on
            // this path.
            if (function == nullptr) {
                logFailure(logError, "did not find " + exportName);
                return false;
            }
            // The name and signature fields of JNINativeMethod are char* in jni.h, so the const of
            // the table literals is cast away to fill them.
            records.push_back({const_cast<char*>(method.name), const_cast<char*>(method.signature), function});
        }
        // RegisterNatives returns 0 on success; a descriptor that matches no native method of the
        // class gives a negative code and a pending NoSuchMethodError.
        const jint result = env->RegisterNatives(classRef.get(), records.data(), static_cast<jint>(records.size()));
        if (result != 0) {
            dropPendingException(env);
            // Unlike logFailure, this format carries %d with result as its argument. The class
            // name is spliced into the format, which works because class names hold no '%'.
            logError(widenAscii(std::string("register ") + nativeClass.name + " failed %d").c_str(), result);
            return false;
        }
    }
    // Reached only when every class in kClasses was registered.
    return true;
}
