// Windows layer of the JRE search: location files, the search sequence, the
// registry (previous installations, JavaSoft keys, located runtimes) and the
// Java home variables.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Expand.h"
#include "base/Format.h"
#include "base/Handles.h"
#include "runtime/JavaProbe.h"
#include "jvm/JavaVMLauncher.h"
#include "runtime/JreSearch.h"
#include "runtime/JreSearchRules.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "runtime/PackedRuntime.h"
#include "base/Paths.h"
#include "base/WinText.h"

using jresearch::FoundRuntime;

namespace {

// Values named by the application id under this key hold ";"-separated installation directories,
// each with a "jre" below it.
constexpr char kInstallationsKey[] = "SOFTWARE\\tarnwick-studio\\corvolane\\installations";
// Each JavaSoft key has a "CurrentVersion" value and one subkey per version, which holds a
// "JavaHome" value.
constexpr char kJdkKey[] = "SOFTWARE\\JavaSoft\\Java Development Kit";
constexpr char kJreKey[] = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
// Each subkey name is a java.exe path, read with "/" turned into "\".
constexpr char kLocatedKey[] = "SOFTWARE\\tarnwick-studio\\velto\\locatedjvms";

// Byte limit for a "CurrentVersion" value; a longer value fails to read and counts as absent.
constexpr DWORD kCurrentVersionLimit = 100;
constexpr DWORD kPathValueLimit = 6000;
// Enough of a location file for its first line of at most 5999 characters,
// with a CR before every character.
constexpr DWORD kLocationFileReadLimit = 12000;

// The bounds and the results of one search.
struct Search {
    JvmLibraryLoader load;
    // Bounds are parsed once from the configured texts; an empty list means no bound.
    VersionList minimum;
    VersionList maximum;
    // References to the caller's outputs, so each check writes its java.exe path and version
    // straight into the results.
    std::string& exe;
    std::string& version;
    int& kind;
    std::string& text;

    // A candidate passed its check: remember where it came from and load it.
    HMODULE accept(int sourceKind, const std::string& sourceText) {
        kind = sourceKind;
        text = sourceText;
        // A null return leaves kind and text set, and the caller moves on to its next candidate.
        return load(exe);
    }
};

bool jdkRequired() { return configInt(ConfigId::requireJdk) != 0; }

}  // namespace

std::wstring applicationDirectory() {
    // appDir is made absolute first; fullPathName is tried on that, and an empty result falls back
    // to the absolute text.
    const std::wstring absolute = absolutePath(configWideFromNarrow(ConfigId::appDir, 6000), nullptr, true);
    std::wstring full = fullPathName(absolute);
    if (full.empty()) full = absolute;
    full = collapseBackslashes(full);
    // The size test keeps a root such as "C:\" intact, while "C:\app\" becomes "C:\app".
    if (full.size() > 3 && full.back() == L'\\') full.pop_back();
    return full;
}

namespace {

std::optional<std::string> readLocationFile(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    // The handle is owned from here on, so every return below closes it.
    const UniqueFile owner(file);
    std::string data(kLocationFileReadLimit, '\0');
    DWORD read = 0;
    // A single read of at most kLocationFileReadLimit bytes; only the first line is used, so the
    // rest of a longer file is never needed.
    if (!ReadFile(owner.get(), data.data(), kLocationFileReadLimit, &read, nullptr)) return std::nullopt;
    data.resize(read);
    return jresearch::locationFileLine(data);
}

std::optional<std::string> locationFileLine(const std::wstring& path) {
    // Wide-path form for files below the application directory; sharing read and write lets the
    // file be read while another process holds it open for writing.
    return readLocationFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::optional<std::string> locationFileLine(const std::string& path) {
    return readLocationFile(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A registry text value of at most limit bytes, cut at its first zero byte.
bool readTextValue(HKEY key, const char* name, DWORD limit, std::string& value, LONG* status = nullptr) {
    std::string data(limit, '\0');
    // size goes in as the buffer size and comes back as the number of bytes written, including the
    // terminator when the value has one.
    DWORD size = limit;
    DWORD type = 0;
    const LONG result =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    // status is reported on failure too, so the caller can log it.
    if (status != nullptr) *status = result;
    if (result != ERROR_SUCCESS) return false;
    data.resize(std::min<size_t>(size, limit));
    // The text is cut at its first zero byte, which drops the stored terminator and anything after
    // it; with no zero byte, find gives npos and nothing is cut.
    data.resize(std::min(data.size(), data.find('\0')));
    value = std::move(data);
    return true;
}

std::string readKeyText(HKEY root, const std::string& keyName, const char* valueName, DWORD limit) {
    UniqueKey key;
    // A key that cannot be opened and a value that cannot be read both give an empty text, which
    // callers treat as absent.
    if (RegOpenKeyExA(root, keyName.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {};
    std::string value;
    readTextValue(key.get(), valueName, limit, value);
    return value;
}

std::vector<std::string> subkeyNames(HKEY root, const char* keyName) {
    std::vector<std::string> names;
    UniqueKey key;
    if (RegOpenKeyExA(root, keyName, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        // The length is in characters and must be reset before each call, because the call
        // overwrites it.
        DWORD length = sizeof name;
        const LONG status = RegEnumKeyExA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // A name too long for the buffer is skipped and enumeration goes on with the next index;
        // any other failure, including the end of the list, stops it.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

// A Java home from a variable: unset or empty fails; "/" is read as "\".
bool environmentCheck(Search& s, const char* name) {
    const std::wstring wideName = fromFileApiText(name);
    if (wideName.empty()) return false;
    const std::wstring wide = growingCall<wchar_t>(
        [&](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(wideName.c_str(), buffer, size); });
    if (wide.empty()) return false;
    bool lossless = true;
    const std::string home = jresearch::withBackslashes(toFileApiText(wide, &lossless));
    // a home the 8-bit file functions cannot name cannot be used
    if (!lossless) return false;
    // locateJavaExe finds the executable under the home, and only then is its version checked.
    return locateJavaExe(home, s.exe) && checkJavaExe(s.exe, s.version, s.minimum, s.maximum, false, true);
}

// java.exe in the system's default search order.
bool searchPathCheck(Search& s) {
    // With a null search path, SearchPathA follows the system's default search order.
    const std::string found = growingCall<char>(
        [](char* buffer, DWORD size) { return SearchPathA(nullptr, "java.exe", nullptr, size, buffer, nullptr); });
    if (found.empty()) return false;
    // s.exe is written before the check, so the result carries this path whether or not its
    // version passes.
    s.exe = found;
    return checkJavaExe(s.exe, s.version, s.minimum, s.maximum, false, true);
}

// The "jre" of each installation directory recorded for the application id.
bool installationsCheckInView(Search& s, HKEY root, REGSAM view) {
    const std::string id = configStringCopy(ConfigId::applicationId);
    logMessage(L"checking app id %S (%d, %p)", id.c_str(), static_cast<int>(view), root);
    if (id.empty()) return false;
    UniqueKey key;
    const LONG opened = RegOpenKeyExA(root, kInstallationsKey, 0, KEY_READ | view, key.put());
    if (opened != ERROR_SUCCESS) {
        logMessage(L"could not open installation node %d", static_cast<int>(opened));
        return false;
    }
    std::string list;
    LONG status = ERROR_SUCCESS;
    // A missing, unreadable or empty value ends the test of this view; status carries the registry
    // result for the log.
    if (!readTextValue(key.get(), id.c_str(), kPathValueLimit, list, &status) || list.empty()) {
        logMessage(L"could not query value node %d", static_cast<int>(status));
        return false;
    }
    logMessage(L"found installations: %S", list.c_str());
    for (const std::string& directory : splitSkippingEmpty(list, ';')) {
        // Each listed directory is taken as an installation: "C:\apps\one" gives the home
        // "C:\apps\one\jre".
        const std::string home = directory + "\\jre";
        if (!locateJavaExe(home, s.exe)) {
            logMessage(L"did not find java in %S", home.c_str());
            continue;
        }
        if (checkJavaExe(s.exe, s.version, s.minimum, s.maximum, false, true)) return true;
        logMessage(L"java version did not match in %S", home.c_str());
    }
    return false;
}

bool installationsCheck(Search& s, HKEY root) {
    // The default registry view is tried first, and the 64-bit view only when the default one
    // finds nothing.
    return installationsCheckInView(s, root, 0) || installationsCheckInView(s, root, KEY_WOW64_64KEY);
}

// The runtime a JavaSoft version subkey names through its "JavaHome".
bool javaSoftVersionCheck(Search& s, const char* keyName, const std::string& version) {
    // The key name is the JavaSoft key plus the version subkey, for example kJreKey followed by
    // "\1.8".
    const std::string home = readKeyText(HKEY_LOCAL_MACHINE, std::string(keyName) + "\\" + version, "JavaHome",
                                         kPathValueLimit);
    if (home.empty()) return false;
    return locateJavaExe(home, s.exe) && checkJavaExe(s.exe, s.version, s.minimum, s.maximum, false, true);
}

bool allVersionsCheck(Search& s, const char* keyName) {
    // Subkeys are tried in descending text order, and only those the lenient bound test passes;
    // the first runtime that passes the strict check ends the loop.
    for (const std::string& version :
         jresearch::versionKeysInTrialOrder(subkeyNames(HKEY_LOCAL_MACHINE, keyName), s.minimum, s.maximum))
        if (javaSoftVersionCheck(s, keyName, version)) return true;
    return false;
}

// The JavaSoft keys: the newer "CurrentVersion" first, then every version
// subkey. With a JDK required the Runtime Environment key is never read.
bool javaRegistryCheck(Search& s) {
    const bool jdkOnly = jdkRequired();
    auto current = [&](const char* keyName) {
        // A CurrentVersion outside the bounds counts as absent, like a missing one.
        std::string version = readKeyText(HKEY_LOCAL_MACHINE, keyName, "CurrentVersion", kCurrentVersionLimit);
        return versionKeyAllowed(version, s.minimum, s.maximum) ? version : std::string();
    };
    const std::string jdkVersion = current(kJdkKey);
    const std::string jreVersion = jdkOnly ? std::string() : current(kJreKey);
    // A JDK whose current version is not strictly newer loses to the JRE: JDK "1.8" against JRE
    // "1.8" picks the JRE, and so does an empty JDK text against any JRE text.
    const bool useJdk = jdkOnly || isNewerVersion(jdkVersion, jreVersion);
    const std::string& chosen = useJdk ? jdkVersion : jreVersion;
    // Only the chosen current version is tried directly; the other one is reached only through the
    // full subkey lists below, JRE first and then JDK.
    if (!chosen.empty() && javaSoftVersionCheck(s, useJdk ? kJdkKey : kJreKey, chosen)) return true;
    if (!jdkOnly && allVersionsCheck(s, kJreKey)) return true;
    return allVersionsCheck(s, kJdkKey);
}

FoundRuntime locatedInRoot(Search& s, HKEY root, bool acceptAll) {
    FoundRuntime best;
    // Every considered subkey is checked, and only the newest passing one is kept, so all of them
    // are visited even after a match.
    for (const std::string& name : subkeyNames(root, kLocatedKey)) {
        FoundRuntime candidate;
        candidate.exe = jresearch::withBackslashes(name);
        if (!jresearch::locatedRuntimeConsidered(candidate.exe, acceptAll)) continue;
        // found records whether this path passed; keepNewer ignores candidates that did not.
        candidate.found = checkJavaExe(candidate.exe, candidate.version, s.minimum, s.maximum, true, true);
        jresearch::keepNewer(best, candidate);
    }
    return best;
}

FoundRuntime locatedCheck(Search& s, bool acceptAll) {
    const FoundRuntime user = locatedInRoot(s, HKEY_CURRENT_USER, acceptAll);
    const FoundRuntime machine = locatedInRoot(s, HKEY_LOCAL_MACHINE, acceptAll);
    return jresearch::chooseUserOrMachine(user, machine);
}

// Type Y: the JavaSoft keys (unless only the launcher's own runtimes count)
// against the located runtimes.
bool registryCheck(Search& s) {
    // With the setting nonzero, only paths containing "cvl_jres" count and the JavaSoft keys are
    // not read at all.
    const bool acceptAll = configInt(ConfigId::cvlJresOnly) == 0;
    FoundRuntime registry;
    if (acceptAll && javaRegistryCheck(s)) {
        // The JavaSoft result is taken as a FoundRuntime so it can be weighed against the located
        // one.
        registry = {true, s.exe, s.version};
        logMessage(L"found sun %S %S", s.exe.c_str(), s.version.c_str());
    }
    const FoundRuntime located = locatedCheck(s, acceptAll);
    if (located.found) logMessage(L"found located %S %S", located.exe.c_str(), located.version.c_str());
    const FoundRuntime chosen = jresearch::chooseRegistryOrLocated(registry, located);
    if (!chosen.found) return false;
    // s gets the chosen runtime's path and version, replacing whatever the JavaSoft checks left
    // there.
    s.exe = chosen.exe;
    s.version = chosen.version;
    return true;
}

}  // namespace

bool checkJavaHome(const std::string& home, std::string& javaExe, std::string& version, const VersionList& minimum,
                   const VersionList& maximum, bool skipVersionCheck) {
    // The home is made a full path before anything else, and unpackPackedRuntime runs on it before
    // java.exe is looked for.
    const std::string normalized = fullPath(home, false);
    unpackPackedRuntime(normalized);
    const bool located = locateJavaExe(normalized, javaExe);
    // With skipVersionCheck the result is true even when no java.exe was found; the fallback pass
    // then tests the path itself with pathExists.
    if (skipVersionCheck) {
        // no version is known of this runtime; keep none of an earlier candidate
        version.clear();
        return true;
    }
    return located && checkJavaExe(javaExe, version, minimum, maximum, true, true);
}

HMODULE searchForJvmWith(JvmLibraryLoader load, std::string& javaExe, std::string& version, int& sourceKind,
                         std::string& sourceText) {
    logMessage(L"Searching for a JVM");
    sourceKind = kJvmSourceNone;
    sourceText.clear();
    const std::string sequence = configStringCopy(ConfigId::jreSearchSequence);
    const std::string minimumText = configStringCopy(ConfigId::minJavaVersion);
    const std::string maximumText = configStringCopy(ConfigId::maxJavaVersion);
    logMessage(L"MinVersion: %S, MaxVersion: %S", minimumText.c_str(), maximumText.c_str());
    Search s{load, parseJavaVersion(minimumText), parseJavaVersion(maximumText), javaExe, version, sourceKind,
             sourceText};

    const std::wstring appDir = applicationDirectory();
    // The first place tried is the preferred-runtime file in the application directory; only its
    // first line is read, as a Java home.
    if (const auto line = locationFileLine(appDir + L"\\.corvolane\\pref_jre.cfg")) {
        logMessage(L"Has preferred location %S", line->c_str());
        if (checkJavaHome(*line, s.exe, s.version, s.minimum, s.maximum, false)) {
            logMessage(L"Using preferred location");
            if (HMODULE jvm = s.accept(kJvmSourceLocation, *line)) return jvm;
        }
    }

    // Without a launcher temporary directory there is no file of the installer's.
    if (!isUninstaller && !launcherTempDir.empty()) {
        // The installer's location file in the launcher's temporary directory, skipped for the
        // uninstaller.
        if (const auto line = locationFileLine(launcherTempDir + "\\inst_jre.cfg")) {
            logMessage(L"Has installer location %S", line->c_str());
            if (checkJavaHome(*line, s.exe, s.version, s.minimum, s.maximum, false)) {
                logMessage(L"Using preferred location");
                if (HMODULE jvm = s.accept(kJvmSourceLocation, *line)) return jvm;
            }
        }
    }

    // The entries are kept because the fallback pass below walks them a second time.
    const std::vector<jresearch::SearchEntry> entries = jresearch::splitSearchSequence(sequence);
    for (const jresearch::SearchEntry& entry : entries) {
        std::string location = entry.location;
        // Variables are expanded only for this pass; the fallback pass uses each location as
        // written.
        expandVariablesA(location);
        logMessage(L"Testing location %S (type %c)", location.c_str(), static_cast<int>(entry.type));
        int kind = kJvmSourceNone;
        std::string text;
        switch (entry.type) {
        case 'A':
        case 'B':
        case 'R':
            if (checkJavaHome(location, s.exe, s.version, s.minimum, s.maximum, false)) {
                kind = kJvmSourceLocation;
                text = location;
            }
            break;
        case 'E':
            if (environmentCheck(s, location.c_str())) {
                kind = kJvmSourceEnvironment;
                text = location;
            }
            break;
        case 'S':
            if (searchPathCheck(s)) {
                kind = kJvmSourceSearchPath;
                text = location;
            }
            break;
        case 'Y':
            // A registry find gives no source text, so text stays empty.
            if (registryCheck(s)) kind = kJvmSourceRegistry;
            break;
        default:
            break;
        }
        // A passing check whose JVM library fails to load does not stop the loop.
        if (kind != kJvmSourceNone)
            if (HMODULE jvm = s.accept(kind, text)) return jvm;
    }

    // The application directory's installer file comes after the whole sequence, unlike the
    // temporary-directory one before it.
    if (const auto line = locationFileLine(appDir + L"\\.corvolane\\inst_jre.cfg")) {
        logMessage(L"Has installer location %S", line->c_str());
        if (checkJavaHome(*line, s.exe, s.version, s.minimum, s.maximum, false)) {
            logMessage(L"Using installer location");
            if (HMODULE jvm = s.accept(kJvmSourceLocation, *line)) return jvm;
        }
    }

    for (const jresearch::SearchEntry& entry : entries) {
        if (!jresearch::triedInFallback(entry)) continue;
        logMessage(L"Testing relative location %S", entry.location.c_str());
        // No version check here: the return value is ignored, and only whether the resulting
        // java.exe path exists decides.
        checkJavaHome(entry.location, s.exe, s.version, s.minimum, s.maximum, true);
        if (!pathExists(s.exe)) continue;
        logMessage(L"%S exists", s.exe.c_str());
        if (HMODULE jvm = s.accept(kJvmSourceLocation, entry.location)) return jvm;
    }

    if (installationsCheck(s, HKEY_CURRENT_USER)) {
        logMessage(L"found JRE from previous installation (user) %S", s.exe.c_str());
        if (HMODULE jvm = s.accept(kJvmSourceRegistry, {})) return jvm;
    }
    if (installationsCheck(s, HKEY_LOCAL_MACHINE)) {
        logMessage(L"found JRE from previous installation (machine) %S", s.exe.c_str());
        if (HMODULE jvm = s.accept(kJvmSourceRegistry, {})) return jvm;
    }

    logMessage(L"Search sequence finished");

    for (const char* name : {"VELTO_JAVA_HOME", "CORVOLANE_JAVA_HOME"}) {
        if (environmentCheck(s, name))
            if (HMODULE jvm = s.accept(kJvmSourceEnvironment, name)) return jvm;
    }
    return nullptr;
}

HMODULE searchForJvm(std::string& javaExe, std::string& version, int& sourceKind, std::string& sourceText) {
    return searchForJvmWith(&loadJvmDll, javaExe, version, sourceKind, sourceText);
}
