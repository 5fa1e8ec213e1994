// Path operations shared by the whole launcher, the temporary base directory and
// the launcher temporary directory. Paths come in two forms: 8-bit text in the
// code page of the file APIs, and UTF-16.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// ---- portable text operations (PathText.cpp) ----

// True unless, after one optional leading double quote, the text has ":\" at its
// second and third characters or starts with "\\". Shorter texts are relative.
bool isRelativePath(const std::string& path);
bool isRelativePath(const std::wstring& path);
// Removes every backslash that directly follows another, except in the first two
// characters (a leading "\\" survives).
std::string collapseBackslashes(const std::string& path);
std::wstring collapseBackslashes(const std::wstring& path);
// Appends "\" unless the text is empty or already ends in "\" or "/".
std::string withTrailingSeparator(const std::string& path);
std::wstring withTrailingSeparator(const std::wstring& path);

// ---- Windows layer (PathsWin.cpp) ----

struct TempDirOverride {
    std::wstring wide;
    std::string narrow;
};

// The launcher temporary directory; empty until it is created.
extern std::string& launcherTempDir;
// The base given with -temp, when it was accepted.
extern std::optional<TempDirOverride>& manualTempDir;
// The base was found only among the candidates that need not be ANSI-clean.
extern bool tempNotAnsiClean;

const std::wstring& moduleFileNameW();        // long form
const std::string& moduleFileNameA();         // file-API code page, short form if needed
const std::string& moduleDirectoryA();        // trailing "\" kept
const std::wstring& moduleDirectoryFromA();   // widening of moduleDirectoryA
const std::wstring& moduleDirectoryW();       // from the long path

// Relative paths are taken against base when one is given, else against the
// module directory (UTF-16: the one derived from the 8-bit path unless longBase).
std::string absolutePath(const std::string& path, const std::string* base = nullptr);
std::wstring absolutePath(const std::wstring& path, const std::wstring* base = nullptr,
                          bool longBase = false);
std::string fullPath(const std::string& path, bool keepCase);
std::wstring fullPath(const std::wstring& path, bool keepCase);

// True when a directory enumeration of the path finds an entry; its last-write
// time (FILETIME as 64 bits) is stored when asked for.
bool pathExists(const std::string& path, uint64_t* lastWriteTime = nullptr);
bool pathExists(const std::wstring& path, uint64_t* lastWriteTime = nullptr);

std::vector<std::string> listFilesByExtension(const std::string& dir, const std::string& ext);
std::vector<std::wstring> listFilesByExtension(const std::wstring& dir, const std::wstring& ext);
std::string absolutePathList(const std::string& text,
                             const std::function<void(const std::string&)>& callback = {});

bool isWritableDirectory(const std::string& dir);
bool isWritableDirectory(const std::wstring& dir);
bool isUsableTempBase(const std::string& dir, bool create, bool ansiClean);
bool isUsableTempBase(const std::wstring& dir, bool create, bool ansiClean);
// The test the search for the temporary base puts each candidate to:
// isUsableTempBase, unless a test watches the search.
extern bool (*tempBaseProbeA)(const std::string& dir, bool create, bool ansiClean);
extern bool (*tempBaseProbeW)(const std::wstring& dir, bool create, bool ansiClean);
// 8-bit: ends with message 1015 when no base is usable.
std::string tempBaseDirectory();
// UTF-16: with failHard like the 8-bit form, otherwise "" when no base is usable.
std::wstring tempBaseDirectoryW(bool failHard);
std::string createTempFileName();
// Deletes the files of dir and, with recurse, empties and removes its direct
// sub-directories. A link (junction, symbolic link) is never entered: dir
// itself being one leaves it as it is, and a linked sub-directory is only
// removed, never emptied.
void emptyDirectory(const std::string& dir, bool recurse);
