// Windows layer of the Java executable probe: files, processes and the registry.
#include <windows.h>

#include "overlay/Config.h"
#include "overlay/ConfigIds.h"
#include "base/Handles.h"
#include "runtime/JavaProbe.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/WinText.h"

namespace {

// The probe waits at most 60 seconds for "-version" to finish before it is terminated.
constexpr DWORD kProbeTimeoutMs = 60000;
// Time given to a terminated probe to go away before its output file is removed.
constexpr DWORD kTerminateWaitMs = 5000;
// What is read of the probe output: enough for the first line.
constexpr DWORD kProbeReadLimit = 4096;
// Byte capacity of the buffer the "Version" value is read into.
constexpr DWORD kVersionValueLimit = 6000;

// The executable as the command line names it: its short form, which has no
// blanks. A volume without short names gives the long form back; that one is
// quoted, or the system would try "c:\program.exe" for "c:\program files\...".
std::string probeCommand(const std::string& path) {
    // An empty result means no short form, and the long path is used instead.
    std::string name = shortPathName(path);
    if (name.empty()) name = path;
    if (name.find(' ') != std::string::npos) name = "\"" + name + "\"";
    return name + " -version";
}

// One ReadFile of at most 4096 bytes, fewer for a shorter file; empty when the file cannot be
// opened or read.
std::string readProbeOutput(const std::string& fileName) {
    UniqueFile file(CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    std::string data(kProbeReadLimit, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), data.data(), kProbeReadLimit, &read, nullptr)) return {};
    data.resize(read);
    return data;
}

}  // namespace

// An entry counts only when its stored LastWriteTime equals the executable's current one, so a
// replaced executable is probed again.
bool readVersionCache(const std::string& path, uint64_t lastWriteTime, std::string& version) {
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, versionCacheKey(path).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    // The buffer holds 16 bytes; a larger value makes the query fail, and it then counts as no
    // entry.
    std::string stored(16, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(stored.size());
    if (RegQueryValueExA(key.get(), "LastWriteTime", nullptr, &type,
                         reinterpret_cast<BYTE*>(stored.data()), &size) != ERROR_SUCCESS)
        return false;
    // Cut to the bytes actually stored, so a value of any length other than eight never matches.
    stored.resize(size);
    if (stored != lastWriteTimeBytes(lastWriteTime)) return false;
    std::string text(kVersionValueLimit, '\0');
    size = kVersionValueLimit;
    if (RegQueryValueExA(key.get(), "Version", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    // The stored text may lack a terminating zero, which writeVersionCache never writes;
    // versionFromCacheValue cuts at the first zero if there is one.
    text.resize(size);
    version = versionFromCacheValue(text);
    // For "1.7.", "1.6." and "1.5." the version is still filled in, but the entry reports false.
    return cachedVersionUsable(version);
}

void writeVersionCache(const std::string& path, uint64_t lastWriteTime, const std::string& version) {
    UniqueKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, versionCacheKey(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;
    const std::string time = lastWriteTimeBytes(lastWriteTime);
    // Failures of either write are ignored; a missing or mismatching value only makes the next
    // readVersionCache fail.
    RegSetValueExA(key.get(), "LastWriteTime", 0, REG_BINARY, reinterpret_cast<const BYTE*>(time.data()),
                   static_cast<DWORD>(time.size()));
    // the byte count is the text length: no terminating zero is stored
    RegSetValueExA(key.get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.data()),
                   static_cast<DWORD>(version.size()));
}

// HKEY_LOCAL_MACHINE is tried first; on any failure the same key is created under
// HKEY_CURRENT_USER, and the status returned is that of the last attempt.
long recordLocatedJvm(const std::string& exePath) {
    const std::string name = locatedJvmKey(exePath);
    UniqueKey key;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS)
        status = RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
    return status;
}

// With requireJdk, exePath stays the jre path and the result depends only on tools.jar; otherwise
// the bin path is taken when the jre one is missing, and existence is left to checkJavaExe.
bool locateJavaExe(const std::string& javaHome, std::string& exePath) {
    exePath = javaHome + "\\jre\\bin\\java.exe";
    if (configInt(ConfigId::requireJdk) != 0) return pathExists(javaHome + "\\lib\\tools.jar");
    if (!pathExists(exePath)) exePath = javaHome + "\\bin\\java.exe";
    return true;
}

bool probeJavaVersion(const std::string& path, uint64_t lastWriteTime, std::string& version) {
    // Not const: CreateProcessA takes a writable command-line buffer.
    std::string commandLine = probeCommand(path);
    const std::string outputName = createTempFileName();

    UniqueHandle output;
    {
        UniqueFile created(CreateFileA(outputName.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (created) {
            HANDLE inheritable = nullptr;
            // The duplicate is inheritable so the child can use it as its standard error; the
            // original closes at the end of this block. If either call fails, output stays null
            // and the child gets no standard error handle.
            if (DuplicateHandle(GetCurrentProcess(), created.get(), GetCurrentProcess(), &inheritable, 0, TRUE,
                                DUPLICATE_SAME_ACCESS))
                output.reset(inheritable);
        }
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    // Only standard error is captured, the stream the probe's first line is read from.
    startup.hStdInput = nullptr;
    startup.hStdOutput = nullptr;
    startup.hStdError = output.get();
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, &info)) {
        logMessage(L"Could not create process %S > %S (error %d)", commandLine.c_str(), outputName.c_str(),
                   static_cast<int>(GetLastError()));
        output.reset();
        DeleteFileA(outputName.c_str());
        return false;
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);

    // The wait's result is ignored; the state is judged by the exit code alone.
    WaitForSingleObject(process.get(), kProbeTimeoutMs);
    // An exit code that cannot be read counts as a process still running.
    DWORD exitCode = STILL_ACTIVE;
    if (!GetExitCodeProcess(process.get(), &exitCode)) exitCode = STILL_ACTIVE;
    logMessage(L"Exit Code %d", static_cast<int>(exitCode));
    if (exitCode == STILL_ACTIVE) {
        logMessage(L"Terminating process");
        TerminateProcess(process.get(), 1);
        // the child holds the output file open until it has gone
        WaitForSingleObject(process.get(), kTerminateWaitMs);
    } else if (exitCode != 0) {
        // A nonzero exit stores "1.0.0" under the current timestamp; checkJavaExe treats that
        // value as no cache entry and probes again.
        writeVersionCache(path, lastWriteTime, kFailedProbeVersion);
    }
    process.reset();
    thread.reset();
    // Every handle to the output file is closed here, before it is reopened for reading and
    // deleted.
    output.reset();

    // A terminated probe still reports STILL_ACTIVE here, so it fails like a nonzero exit, without
    // a cache write.
    if (exitCode != 0) {
        DeleteFileA(outputName.c_str());
        return false;
    }

    bool result = false;
    const std::string line = probeFirstLine(readProbeOutput(outputName));
    if (versionFromFirstLine(line, version)) {
        logMessage(L"Java version: %S", version.c_str());
        result = true;
    }
    DeleteFileA(outputName.c_str());
    return result;
}

bool checkJavaExe(std::string& path, std::string& version, const VersionList& minimum,
                  const VersionList& maximum, bool allowPrerelease, bool useCache) {
    logMessage(L"checkJavaExe (%S, [out], %d, %d, %d)", path.c_str(), static_cast<int>(minimum.size()),
               static_cast<int>(maximum.size()), allowPrerelease ? 1 : 0);
    // The normalized path is what the cache key is built from.
    path = fullPath(path, false);
    version.clear();

    bool result = false;
    uint64_t lastWriteTime = 0;
    if (!pathExists(path, &lastWriteTime)) {
        logMessage(L"file doesn't exist");
    } else {
        logMessage(L"file exists");
        std::string cached;
        // A cached "1.0.0" falls through to a fresh probe instead of counting as a version.
        if (useCache && readVersionCache(path, lastWriteTime, cached) && cached != kFailedProbeVersion) {
            version = cached;
            logMessage(L"got version from registry %S", version.c_str());
            result = javaVersionAllowed(version, minimum, maximum, allowPrerelease);
        } else if (probeJavaVersion(path, lastWriteTime, version)) {
            logMessage(L"got version from execution %S", version.c_str());
            writeVersionCache(path, lastWriteTime, version);
            result = javaVersionAllowed(version, minimum, maximum, allowPrerelease);
        } else {
            version.clear();
            logMessage(L"couldn't get version");
        }
        // For launcherKind 1 the path becomes the javaw.exe beside the probed java.exe, and a
        // missing javaw.exe turns the result to false while the version stays set.
        if (result && configInt(ConfigId::launcherKind) == 1) {
            path = windowedJavaPath(path);
            result = pathExists(path);
        }
    }
    logMessage(L"checkJavaExe returning %d", result ? 1 : 0);
    return result;
}
