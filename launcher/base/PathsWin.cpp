#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "overlay/ConfigIds.h"
#include "base/Format.h"
#include "base/Handles.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "base/WinText.h"

// Process-wide and never destroyed (as the log is): a thread that still runs
// while the process exits may read it after the static destructors.
std::string& launcherTempDir = *new std::string();
std::optional<TempDirOverride>& manualTempDir = *new std::optional<TempDirOverride>();
bool tempNotAnsiClean = false;
bool (*tempBaseProbeA)(const std::string&, bool, bool) = isUsableTempBase;
bool (*tempBaseProbeW)(const std::wstring&, bool, bool) = isUsableTempBase;

namespace {

bool endsWithExe(const std::string& path) {
    if (path.size() < 4) return false;
    const std::string tail = path.substr(path.size() - 4);
    return _stricmp(tail.c_str(), ".exe") == 0;
}

struct ModulePaths {
    std::wstring fileW;
    std::string fileA;
    std::string dirA;
    std::wstring dirFromA;
    std::wstring dirW;
};

std::string directoryOf(const std::string& file) {
    const size_t cut = file.find_last_of('\\');
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}
std::wstring directoryOf(const std::wstring& file) {
    const size_t cut = file.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : file.substr(0, cut + 1);
}

const ModulePaths& modulePaths() {
    static const ModulePaths paths = [] {
        ModulePaths p;
        const std::wstring raw = systemModuleFileNameW();
        std::wstring longForm = longPathName(raw);
        if (longForm.empty()) longForm = raw;
        p.fileW = collapseBackslashes(longForm);

        // The 8-bit form must name the file exactly: fall back to the short form
        // when a character does not exist in the code page.
        auto acceptable = [](const std::string& s, bool lossless) {
            return lossless && s.size() >= 4 && endsWithExe(s);
        };
        bool lossless = false;
        std::string narrow = toFileApiText(longForm, &lossless);
        if (!acceptable(narrow, lossless)) {
            narrow = toFileApiText(shortPathName(raw), &lossless);
            if (!acceptable(narrow, lossless)) {
                const std::string rawA = systemModuleFileNameA();
                narrow = shortPathName(rawA);
                if (narrow.empty()) narrow = rawA;
            }
        }
        p.fileA = collapseBackslashes(narrow);

        std::string fullA = fullPathName(p.fileA);
        if (fullA.empty()) fullA = p.fileA;
        p.dirA = directoryOf(fullA);
        p.dirFromA = fromFileApiText(p.dirA);
        std::wstring fullW = fullPathName(p.fileW);
        if (fullW.empty()) fullW = p.fileW;
        p.dirW = directoryOf(fullW);
        return p;
    }();
    return paths;
}

// Lower-cases the ASCII letters A to Z only. Done on UTF-16 text, so that the
// trail bytes of double-byte characters are never touched.
std::wstring lowerCaseAscii(std::wstring text) {
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// The 8-bit form goes through UTF-16 and is taken back only when every
// character converts back without a replacement character.
std::string lowerCaseAscii(const std::string& text) {
    const std::wstring wide = fromFileApiText(text);
    if (wide.empty()) return text;
    bool lossless = false;
    const std::string lowered = toFileApiText(lowerCaseAscii(wide), &lossless);
    return lossless ? lowered : text;
}

bool isDriveRoot(const std::string& p) {
    if (p.size() < 3 || p[1] != ':' || p[2] != '\\') return false;
    const std::string rest = p.substr(3);
    return rest.empty() || rest == "." || rest == ".\\.";
}
bool isDriveRoot(const std::wstring& p) { return isDriveRoot(narrowBytes(p)); }

std::wstring environmentValue(const wchar_t* name) {
    return growingCall<wchar_t>([&](wchar_t* b, DWORD n) { return GetEnvironmentVariableW(name, b, n); });
}
std::wstring tempPath() {
    return growingCall<wchar_t>([](wchar_t* b, DWORD n) { return GetTempPathW(n, b); });
}
std::wstring windowsDirectory() {
    return growingCall<wchar_t>([](wchar_t* b, DWORD n) { return GetWindowsDirectoryW(b, n); });
}

// An ASCII literal in either character width.
template <typename Char>
std::basic_string<Char> lit(const char* ascii) {
    return std::basic_string<Char>(ascii, ascii + strlen(ascii));
}

// Directory enumeration in either character width.
HANDLE findFirst(const std::string& pattern, WIN32_FIND_DATAA& data) { return FindFirstFileA(pattern.c_str(), &data); }
HANDLE findFirst(const std::wstring& pattern, WIN32_FIND_DATAW& data) { return FindFirstFileW(pattern.c_str(), &data); }
BOOL findNext(HANDLE find, WIN32_FIND_DATAA& data) { return FindNextFileA(find, &data); }
BOOL findNext(HANDLE find, WIN32_FIND_DATAW& data) { return FindNextFileW(find, &data); }
template <typename S>
using FindData = std::conditional_t<std::is_same_v<S, std::string>, WIN32_FIND_DATAA, WIN32_FIND_DATAW>;

template <typename S>
bool pathExistsT(const S& path, uint64_t* lastWriteTime) {
    if (isDriveRoot(path)) return true;
    FindData<S> data;
    UniqueFind find(findFirst(path, data));
    if (!find) return false;
    if (lastWriteTime != nullptr) {
        const FILETIME t = data.ftLastWriteTime;
        *lastWriteTime = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    }
    return true;
}

template <typename S>
std::vector<S> listFilesT(const S& dir, const S& ext) {
    using Char = typename S::value_type;
    std::vector<S> names;
    S pattern = dir + lit<Char>("\\*");
    if (ext.empty() || ext[0] != '.') pattern += lit<Char>(".");
    pattern += ext;
    FindData<S> data;
    UniqueFind find(findFirst(pattern, data));
    if (!find) return names;
    do names.emplace_back(data.cFileName);
    while (findNext(find.get(), data));
    return names;
}

bool tempBaseProbe(const std::string& dir, bool create, bool ansiClean) {
    return tempBaseProbeA(dir, create, ansiClean);
}
bool tempBaseProbe(const std::wstring& dir, bool create, bool ansiClean) {
    return tempBaseProbeW(dir, create, ansiClean);
}

// The candidates for the temporary base in the order they are tried, with their
// settings (create, ansiClean); the second pass takes the first three again
// without the ANSI-clean test.
struct TempCandidate {
    std::wstring dir;
    bool create;
    bool ansiClean;
};

std::vector<TempCandidate> tempCandidates() {
    const std::wstring profile = environmentValue(L"USERPROFILE");
    const std::wstring profileTemp = profile.empty() ? std::wstring() : profile + L"\\AppData\\Local\\Temp";
    const std::wstring drive = environmentValue(L"HOMEDRIVE");
    const std::wstring homePath = environmentValue(L"HOMEPATH");
    const std::wstring home = (drive.empty() || homePath.empty()) ? std::wstring() : drive + homePath;
    const std::wstring windows = windowsDirectory();
    const std::wstring platformTemp = tempPath();
    return {
        {platformTemp, true, true},
        {profileTemp, false, true},
        {home, false, true},
        {windows.empty() ? std::wstring() : windows + L"\\temp", false, false},
        {L"c:\\temp", false, false},
        {L"c:\\tmp", false, false},
        {windows, false, false},
        {L"c:\\tmp", true, false},
        {platformTemp, true, false},
        {profileTemp, false, false},
        {home, false, false},
    };
}
constexpr size_t kFirstPass = 8;

// The 8-bit form of a candidate, made from its UTF-16 form: the exact
// conversion, else (where the candidate need not be ANSI-clean) the exact
// conversion of its short form; empty when neither names the directory.
std::string narrowTempCandidate(const TempCandidate& c) {
    bool lossless = false;
    std::string narrow = toFileApiText(c.dir, &lossless);
    if (lossless) {
        if (!c.ansiClean) return narrow;
        // ANSI-clean also in its long form (the candidate may be given short).
        const std::wstring longForm = longPathName(c.dir);
        bool longLossless = true;
        if (!longForm.empty()) toFileApiText(longForm, &longLossless);
        return longLossless ? narrow : std::string();
    }
    if (c.ansiClean) return {};
    // Only a directory that exists has a short form.
    if (c.create) CreateDirectoryW(c.dir.c_str(), nullptr);
    const std::wstring shortForm = shortPathName(c.dir);
    if (shortForm.empty()) return {};
    narrow = toFileApiText(shortForm, &lossless);
    return lossless ? narrow : std::string();
}

template <typename Char>
std::basic_string<Char> searchTempBase(bool& found);

template <>
std::wstring searchTempBase<wchar_t>(bool& found) {
    const std::vector<TempCandidate> candidates = tempCandidates();
    found = true;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i == kFirstPass) tempNotAnsiClean = true;
        const TempCandidate& c = candidates[i];
        if (!c.dir.empty() && tempBaseProbe(c.dir, c.create, c.ansiClean)) return c.dir;
    }
    found = false;
    return {};
}

// The 8-bit search goes through the same UTF-16 candidates: the system's own
// 8-bit forms may put look-alike letters in place of what the code page lacks,
// which name other directories.
template <>
std::string searchTempBase<char>(bool& found) {
    const std::vector<TempCandidate> candidates = tempCandidates();
    found = true;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i == kFirstPass) tempNotAnsiClean = true;
        const TempCandidate& c = candidates[i];
        if (c.dir.empty()) continue;
        const std::string narrow = narrowTempCandidate(c);
        if (!narrow.empty() && tempBaseProbe(narrow, c.create, c.ansiClean)) return narrow;
    }
    found = false;
    return {};
}

template <typename S>
bool writableDirectory(const S& dir, const S& probeName) {
    S probe = dir;
    probe += probeName;
    auto removeDir = [](const S& p) {
        if constexpr (std::is_same_v<S, std::string>) RemoveDirectoryA(p.c_str());
        else RemoveDirectoryW(p.c_str());
    };
    removeDir(probe);
    BOOL created;
    if constexpr (std::is_same_v<S, std::string>) created = CreateDirectoryA(probe.c_str(), nullptr);
    else created = CreateDirectoryW(probe.c_str(), nullptr);
    if (!created) return false;
    const bool exists = pathExists(probe);
    removeDir(probe);
    return exists;
}

// absolutePath against the module directory, the system's full form, lower
// case unless keepCase, doubled backslashes collapsed.
template <typename S>
S fullPathT(const S& path, bool keepCase) {
    const S absolute = absolutePath(path);
    S full = fullPathName(absolute);
    if (full.empty()) full = absolute;
    if (!keepCase) full = lowerCaseAscii(full);
    return collapseBackslashes(full);
}

}  // namespace

const std::wstring& moduleFileNameW() { return modulePaths().fileW; }
const std::string& moduleFileNameA() { return modulePaths().fileA; }
const std::string& moduleDirectoryA() { return modulePaths().dirA; }
const std::wstring& moduleDirectoryFromA() { return modulePaths().dirFromA; }
const std::wstring& moduleDirectoryW() { return modulePaths().dirW; }

std::string absolutePath(const std::string& path, const std::string* base) {
    if (!isRelativePath(path)) return collapseBackslashes(path);
    std::string dir = moduleDirectoryA();
    if (base != nullptr) {
        dir = fullPathName(*base);
        if (dir.empty()) dir = *base;
    }
    return collapseBackslashes(withTrailingSeparator(dir) + path);
}

std::wstring absolutePath(const std::wstring& path, const std::wstring* base, bool longBase) {
    if (!isRelativePath(path)) return collapseBackslashes(path);
    std::wstring dir = longBase ? moduleDirectoryW() : moduleDirectoryFromA();
    if (base != nullptr) {
        dir = fullPathName(*base);
        if (dir.empty()) dir = *base;
    }
    return collapseBackslashes(withTrailingSeparator(dir) + path);
}

std::string fullPath(const std::string& path, bool keepCase) { return fullPathT(path, keepCase); }
std::wstring fullPath(const std::wstring& path, bool keepCase) { return fullPathT(path, keepCase); }

bool pathExists(const std::string& path, uint64_t* lastWriteTime) { return pathExistsT(path, lastWriteTime); }
bool pathExists(const std::wstring& path, uint64_t* lastWriteTime) { return pathExistsT(path, lastWriteTime); }

std::vector<std::string> listFilesByExtension(const std::string& dir, const std::string& ext) {
    return listFilesT(dir, ext);
}
std::vector<std::wstring> listFilesByExtension(const std::wstring& dir, const std::wstring& ext) {
    return listFilesT(dir, ext);
}

std::string absolutePathList(const std::string& text, const std::function<void(const std::string&)>& callback) {
    std::string joined;
    for (const std::string& element : splitSkippingEmpty(text, ';')) {
        const std::string absolute = absolutePath(element);
        if (callback) callback(absolute);
        if (!joined.empty()) joined += ';';
        joined += absolute;
    }
    return joined;
}

// The probe directory's name carries the process id: two launchers probing
// the same directory at the same moment (a second start, an installer and its
// uninstaller) would otherwise remove each other's probe or fail to create it,
// and one of them would take a writable directory for an unwritable one.
bool isWritableDirectory(const std::string& dir) {
    return writableDirectory(dir, "\\vto_w_testdir_" + std::to_string(GetCurrentProcessId()));
}
bool isWritableDirectory(const std::wstring& dir) {
    return writableDirectory(dir, L"\\vto_w_testdir_" + std::to_wstring(GetCurrentProcessId()));
}

bool isUsableTempBase(const std::string& dir, bool create, bool ansiClean) {
    if (dir.empty()) return false;
    if (create) CreateDirectoryA(dir.c_str(), nullptr);
    if (ansiClean) {
        const std::string longForm = longPathName(dir);
        if ((longForm.empty() ? dir : longForm).find('?') != std::string::npos) return false;
    }
    return isWritableDirectory(dir);
}

bool isUsableTempBase(const std::wstring& dir, bool create, bool ansiClean) {
    if (dir.empty()) return false;
    if (create) CreateDirectoryW(dir.c_str(), nullptr);
    if (ansiClean) {
        const std::wstring longForm = longPathName(dir);
        if ((longForm.empty() ? dir : longForm).find(L'?') != std::wstring::npos) return false;
    }
    return isWritableDirectory(dir);
}

std::string tempBaseDirectory() {
    if (manualTempDir) return manualTempDir->narrow;
    bool found = false;
    std::string dir = searchTempBase<char>(found);
    if (!found) fatalMessage(ConfigId::messageNoTempDir, static_cast<const wchar_t*>(nullptr));
    return dir;
}

std::wstring tempBaseDirectoryW(bool failHard) {
    if (manualTempDir) return manualTempDir->wide;
    bool found = false;
    std::wstring dir = searchTempBase<wchar_t>(found);
    if (!found && failHard) fatalMessage(ConfigId::messageNoTempDir, static_cast<const wchar_t*>(nullptr));
    return dir;
}

std::string createTempFileName() {
    std::string base = tempBaseDirectory();
    logMessage(L"tempPath is %S", base.c_str());
    std::string name(MAX_PATH + 1, '\0');
    std::string result;
    if (GetTempFileNameA(base.c_str(), "vto", 0, name.data()) != 0) {
        result = name.c_str();
    } else {
        logMessage(L"GetTempFileName failed (last error %d)", static_cast<int>(GetLastError()));
        base = withTrailingSeparator(base);
        srand(static_cast<unsigned>(time(nullptr)));
        result = base + "vto" + std::to_string(rand());
    }
    logMessage(L"tempFile is %S", result.c_str());
    return result;
}

void emptyDirectory(const std::string& dir, bool recurse) {
    if (dir.empty() || dir[0] == '.') return;
    // A link (junction, symbolic link) is never entered: emptying it would
    // delete what it leads to. Whoever removes the link removes it alone.
    const DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        logMessage(L"not emptying the link %S", dir.c_str());
        return;
    }
    logMessage(L"emptying %S", dir.c_str());
    const bool endsInSeparator = dir.back() == '\\';
    const std::string prefix = endsInSeparator ? dir : dir + "\\";
    WIN32_FIND_DATAA data;
    UniqueFind find(FindFirstFileA((prefix + "*.*").c_str(), &data));
    if (!find) return;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string full = dir + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            logMessage(L"attempting to remove %S (%d)", full.c_str(), recurse ? 1 : 0);
            if (recurse && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) emptyDirectory(full, false);
            RemoveDirectoryA(full.c_str());
        } else {
            logMessage(L"attempting to delete %S", full.c_str());
            DeleteFileA(full.c_str());
        }
    } while (FindNextFileA(find.get(), &data));
}
