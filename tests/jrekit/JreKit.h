// Lays out the stand-in Java runtime for Windows-side tests. The kit's
// executables are found at ..\jrekit\ relative to the test executable (the build
// tree places tests/win and tests/jrekit side by side).
//
// The stand-in jvm.dll reads scripts from the class path (README.md beside this
// file) and writes a trace of JSON lines to the file named by the environment
// variable CVL_JREKIT_TRACE (setTraceFile), otherwise to "jrekit.trace" beside
// jvm.dll.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace jrekit {

struct Layout {
    bool javaw = true;      // bin\javaw.exe beside bin\java.exe
    bool toolsJar = false;  // lib\tools.jar (a JDK)
    bool jreSubdir = false; // the JDK layout: also jre\bin\java.exe (and javaw.exe)
    // The subdirectory of the probed bin directory that receives jvm.dll
    // ("server", "client", "hotspot", "classic", "jrockit" or any name); empty: none.
    std::wstring jvmSubdir;
    bool splash = false;    // bin\splashscreen.dll in the probed bin directory
};

inline std::wstring kitDirectory() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + L"..\\jrekit\\";
}

inline bool writeText(const std::wstring& file, const std::string& text) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    CloseHandle(h);
    return ok;
}

inline std::string readText(const std::wstring& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string data(GetFileSize(h, nullptr), '\0');
    DWORD read = 0;
    if (!data.empty()) ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &read, nullptr);
    CloseHandle(h);
    data.resize(read);
    return data;
}

// Puts java.exe (and javaw.exe) into dir, creating it.
inline bool placeExecutables(const std::wstring& dir, bool javaw) {
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring kit = kitDirectory();
    if (!CopyFileW((kit + L"java.exe").c_str(), (dir + L"\\java.exe").c_str(), FALSE)) return false;
    return !javaw || CopyFileW((kit + L"javaw.exe").c_str(), (dir + L"\\javaw.exe").c_str(), FALSE);
}

// Puts the stand-in jvm.dll into binDir\subdir (created when missing) and the
// library it imports, jrekitrt.dll, into binDir (as a runtime's C runtime
// libraries: whoever loads jvm.dll must add binDir to the DLL search).
inline bool placeJvm(const std::wstring& binDir, const std::wstring& subdir) {
    CreateDirectoryW(binDir.c_str(), nullptr);
    CreateDirectoryW((binDir + L"\\" + subdir).c_str(), nullptr);
    return CopyFileW((kitDirectory() + L"jrekitrt.dll").c_str(), (binDir + L"\\jrekitrt.dll").c_str(), FALSE) &&
           CopyFileW((kitDirectory() + L"jvm.dll").c_str(), (binDir + L"\\" + subdir + L"\\jvm.dll").c_str(), FALSE);
}

// Puts the stand-in splashscreen.dll into binDir.
inline bool placeSplash(const std::wstring& binDir) {
    CreateDirectoryW(binDir.c_str(), nullptr);
    return CopyFileW((kitDirectory() + L"splashscreen.dll").c_str(), (binDir + L"\\splashscreen.dll").c_str(), FALSE);
}

// Lays out a runtime in home (created when missing). Returns the bin directory
// whose java.exe the launcher probes (home\jre\bin in the JDK layout), or "".
inline std::wstring layOutRuntime(const std::wstring& home, const Layout& layout = {}) {
    CreateDirectoryW(home.c_str(), nullptr);
    if (!placeExecutables(home + L"\\bin", layout.javaw)) return {};
    std::wstring probed = home + L"\\bin";
    if (layout.jreSubdir) {
        CreateDirectoryW((home + L"\\jre").c_str(), nullptr);
        if (!placeExecutables(home + L"\\jre\\bin", layout.javaw)) return {};
        probed = home + L"\\jre\\bin";
    }
    if (!layout.jvmSubdir.empty() && !placeJvm(probed, layout.jvmSubdir)) return {};
    if (layout.splash && !placeSplash(probed)) return {};
    if (layout.toolsJar) {
        CreateDirectoryW((home + L"\\lib").c_str(), nullptr);
        if (!writeText(home + L"\\lib\\tools.jar", "PK\x05\x06" + std::string(18, '\0'))) return {};
    }
    return probed;
}

// Sets what the stand-in in binDir does (the lines of "standin.cfg").
inline bool setBehaviour(const std::wstring& binDir, const std::string& config) {
    return writeText(binDir + L"\\standin.cfg", config);
}

// The command lines the stand-in in binDir was started with, one per line.
inline std::string runs(const std::wstring& binDir) { return readText(binDir + L"\\standin.runs"); }
inline void clearRuns(const std::wstring& binDir) { DeleteFileW((binDir + L"\\standin.runs").c_str()); }

// Writes a script for the stand-in jvm.dll (the marker line comes first).
inline bool writeScript(const std::wstring& file, const std::string& body) {
    return writeText(file, "#jrekit-script\n" + body);
}

// Names the trace file of this process and of the processes it starts from now on.
inline void setTraceFile(const std::wstring& file) { SetEnvironmentVariableW(L"CVL_JREKIT_TRACE", file.c_str()); }

// The trace's lines (JSON objects), all of them or those of one event.
inline std::vector<std::string> traceLines(const std::wstring& file, const std::string& event = {}) {
    const std::string text = readText(file);
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        if (event.empty() || line.find("{\"ev\":\"" + event + "\"") == 0) out.push_back(line);
    }
    return out;
}

}  // namespace jrekit
