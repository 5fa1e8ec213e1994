/*
 * Turns launcher facts into the JVM's "-D" options and the string array passed to main, and works
 * out where a runtime's jvm.dll is looked for and which messages follow a failed load. Every
 * function is pure string work on its inputs, with no Windows calls, and the Windows layer feeds
 * it values it reads from the configuration and the process.
 */
#include "jvm/JavaVMLauncherCore.h"

#include <algorithm>
#include <cctype>

#include "overlay/ConfigIds.h"

namespace {

bool startsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// Each char goes through unsigned char before std::tolower, since passing a negative char value to
// tolower is undefined.
bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[text.size() - suffix.size() + i]);
        const auto b = static_cast<unsigned char>(suffix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

std::string property(const char* name, const std::string& value) { return "-D" + std::string(name) + "=" + value; }

}  // namespace

std::vector<std::string> launcherProperties(const LauncherPropertyFacts& facts) {
    std::vector<std::string> properties;
    // The order of pushes is the order of the options. For example, code page 437 gives
    // "-Dvelto.consoleCodepage=cp437" as the last entry.
    if (!facts.semaphoreName.empty()) properties.push_back(property("velto.semaphoreName", facts.semaphoreName));
    if (facts.manualJre) properties.push_back(property("velto.manualJre", "true"));
    if (facts.installerFlavour) properties.push_back(property("velto.isCorvolane", "true"));
    properties.push_back(property("velto.moduleName", facts.moduleName));
    properties.push_back(property("sun.java.command", facts.moduleName));
    properties.push_back(property("velto.tempDir", facts.tempDir));
    // The launcher state passes -1 here after a language restart, and it is written as "-1".
    properties.push_back(property("velto.unextractedPosition", std::to_string(facts.unextractedPosition)));
    properties.push_back(property("java.library.path", facts.path));
    if (facts.consoleCodePage)
        properties.push_back(property("velto.consoleCodepage", "cp" + std::to_string(*facts.consoleCodePage)));
    return properties;
}

std::vector<std::wstring> mainArguments(const MainArgumentFacts& facts, const ArgumentList& commandLine) {
    // The first five entries are fixed in position whatever the configuration holds, and flags
    // become the literal strings "true" and "false".
    std::vector<std::wstring> arguments{
        facts.launcherKindOne ? L"true" : L"false",
        facts.mainClass,
        facts.errorLog,
        facts.outputLog,
        facts.argument5 ? L"true" : L"false",
    };
    // commandLine[0] is the program as named. The loop below therefore starts at 1, so the name
    // appears once, ahead of the application arguments.
    if (!commandLine.empty()) arguments.push_back(commandLine[0]);
    splitCommandLine(facts.applicationArguments, arguments);
    // With {"app.exe", "-Xfoo", "-Jbar", "x"} and jArgumentsToVm set, the entries after the
    // application arguments are "-Xfoo" and "x".
    for (size_t i = 1; i < commandLine.size(); ++i) {
        const std::wstring& argument = commandLine[i];
        if (facts.jArgumentsToVm && startsWith(argument, L"-J")) continue;
        if (startsWith(argument, L"-Dsun.locale.formatasdefault=")) continue;
        arguments.push_back(argument);
    }
    return arguments;
}

std::string launcherClassName(bool installerFlavour) {
    std::string name = installerFlavour ? "com.corvolane.runtime.launcher.WinLauncher" : "com.velto.runtime.WinLauncher";
    // JNI class lookups take the slash form, so "a.b.C" becomes "a/b/C".
    for (char& c : name)
        if (c == '.') c = '/';
    return name;
}

std::vector<std::string> jvmLibrarySubdirectories(const std::string& preferred) {
    std::vector<std::string> names;
    // Only the first 199 bytes of the configured name are used, and an empty name adds no entry.
    if (!preferred.empty()) names.push_back(preferred.substr(0, 199));
    for (const char* name : {"hotspot", "client", "server", "classic", "jrockit"}) names.emplace_back(name);
    return names;
}

std::string executableDirectory(const std::string& executable) {
    const size_t at = executable.find_last_of("\\/");
    return at == std::string::npos ? std::string() : executable.substr(0, at);
}

std::string jdkRuntimeExecutable(const std::string& executable) {
    static const std::string kWindowed = "javaw.exe";
    static const std::string kConsole = "java.exe";
    // Any name other than "javaw.exe" (case ignored) is taken as eight characters long.
    // "C:\jdk\bin\javaw.exe" gives "C:\jdk\bin\..\jre\bin\java.exe".
    const size_t cut = endsWithIgnoringCase(executable, kWindowed) ? kWindowed.size() : kConsole.size();
    // std::min keeps substr from underflowing when the path is shorter than the name being cut.
    const std::string stem = executable.substr(0, executable.size() - std::min(cut, executable.size()));
    return stem + "..\\jre\\bin\\java.exe";
}

std::string jvmHomeOfExecutable(const std::string& executable) { return executableDirectory(executable) + "\\.."; }

std::wstring nativeLibraryPath(const std::wstring& directories, const std::wstring& path) {
    std::wstring text = directories;
    // "C:\a;C:\b" with PATH "P" gives "C:\a;C:\b;P". Empty directories leave PATH unchanged.
    if (!text.empty() && text.back() != L';') text += L';';
    return text + path;
}

std::vector<LoadFailureMessage> loadFailureMessages(int sourceKind) {
    std::vector<LoadFailureMessage> messages;
    // Source kinds 1, 2 and 3 each add their own message first, and every other kind adds none.
    switch (sourceKind) {
    case 1: messages.push_back({ConfigId::messageNoSuitableJvm, LoadMessageArgument::Bits}); break;
    case 3: messages.push_back({ConfigId::messageEnvJvmUnusable64, LoadMessageArgument::SourceText}); break;
    case 2: messages.push_back({ConfigId::messageJvmAtDamaged64, LoadMessageArgument::SourceText}); break;
    default: break;
    }
    // The general start-failure message always comes last.
    messages.push_back({ConfigId::messageJvmStartFailed, LoadMessageArgument::None});
    return messages;
}
