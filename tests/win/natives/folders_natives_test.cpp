// The FolderInfo and FileVersion natives called by a script's main through the
// stand-in JVM, compared with what the shell and the system report to this
// test process.
#include <gtest/gtest.h>
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "KitChild.h"
#include "NativesHarness.h"

namespace {

using natives_harness::Call;
using natives_harness::jsonString;
using ScriptRun = natives_harness::Run;

// Encodes wide text the way the harness encodes results, so expected values compare as JSON text
// with the call results.
std::string js(const std::wstring& text) { return jsonString(text); }

// Builds one script line from arguments that are already JSON-encoded, joined by ", ". For
// example, "FolderInfo.getDriveType0" with {"null"} gives native FolderInfo.getDriveType0 [null]
// and a newline, and no arguments give an empty [].
std::string step(const std::string& method, const std::vector<std::string>& args) {
    std::string line = "native " + method + " [";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i];
    return line + "]\n";
}

// Runs the steps with the named native classes and applies the harness's expectClean check, so
// each test only has to check the calls.
ScriptRun runNatives(const std::string& steps, const std::vector<std::string>& classes) {
    ScriptRun run = natives_harness::runScript(steps, classes);
    natives_harness::expectClean(run);
    return run;
}

// The directory beside the test that holds the DLLs with version resources. The trailing backslash
// lets callers append a file name directly.
std::wstring versionedDirectory() { return kitchild::ownDirectory() + L"versioned\\"; }

// CSIDL_FLAG_CREATE makes the shell create a missing folder, as the native is expected to. Any
// result other than S_OK gives the marker "(none)" instead of an empty path.
std::wstring shellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return L"(none)";
    return path;
}

// The CreateDirectoryW result is not checked, so a directory left by an earlier run is reused. The
// returned path has no trailing backslash.
std::wstring scratchDirectory(const std::wstring& name) {
    const std::wstring dir = kitchild::tempDirectory() + name;
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

// ---- FileVersion ---------------------------------------------------------------------------

TEST(FileVersionNatives, CompareOrdersFileVersionsAsUnsignedPairsAndIgnoresProductVersions) {
    const std::wstring dir = versionedDirectory();
    // A 15-byte text file with no version resource. CREATE_ALWAYS truncates any earlier copy.
    const std::wstring textFile = scratchDirectory(L"cvl-natives-versions") + L"\\plain.txt";
    const HANDLE file = CreateFileW(textFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "no version here", 15, &written, nullptr);
    CloseHandle(file);
    // kernel32.dll in the system directory serves as a versioned module that the test did not
    // build.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring kernel = std::wstring(system) + L"\\kernel32.dll";

    // The expected codes as the table uses them: 0 for equal file versions, 1 when the first is
    // higher, 2 when the second is higher, and 3 when either side has no version to read (missing
    // file, no resource, null path).
    struct Case {
        const char* what;
        std::string first, second;
        int expected;
    };
    // Turns a file name in the versioned directory into a JSON path argument.
    auto at = [&](const wchar_t* name) { return js(dir + name); };
    const Case cases[] = {
        {"same file version, other product version", at(L"versioned_a.dll"), at(L"versioned_a_other_product.dll"), 0},
        {"the same file", at(L"versioned_a.dll"), at(L"versioned_a.dll"), 0},
        {"a system module with itself", js(kernel), js(kernel), 0},
        {"first higher in the low part", at(L"versioned_ls_higher.dll"), at(L"versioned_a.dll"), 1},
        {"second higher in the low part", at(L"versioned_a.dll"), at(L"versioned_ls_higher.dll"), 2},
        {"high bit of the high part counts as large", at(L"versioned_ms_high_bit.dll"), at(L"versioned_a.dll"), 1},
        {"high bit of the low part counts as large", at(L"versioned_ls_high_bit.dll"), at(L"versioned_a.dll"), 1},
        {"the high part decides first", at(L"versioned_a.dll"), at(L"versioned_ms_high_bit.dll"), 2},
        {"first without a version resource", js(textFile), at(L"versioned_a.dll"), 3},
        {"second without a version resource", at(L"versioned_a.dll"), js(textFile), 3},
        {"a missing file", at(L"no-such-module.dll"), at(L"versioned_a.dll"), 3},
        {"a null path", "null", at(L"versioned_a.dll"), 3},
        {"a null second path", at(L"versioned_a.dll"), "null", 3},
    };
    std::string steps;
    // One step per case, in table order, so call i belongs to case i.
    for (const Case& c : cases) steps += step("FileVersion.compare0", {c.first, c.second});
    const ScriptRun run = runNatives(steps, {"FileVersion"});
    // Asserted before indexing, so a short run stops here instead of reading past the calls.
    ASSERT_EQ(run.calls.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(run.calls[i].result(), std::to_string(cases[i].expected)) << cases[i].what;
}

// ---- special folders --------------------------------------------------------------------

TEST(FolderInfoNatives, SpecialFolderCodesSelectTheShellsFolders) {
    // code is the number passed to the native. perUser and allUsers are the CSIDLs whose paths it
    // must return when the second argument is false and true. Rows with the same CSIDL twice
    // expect one folder either way, and codes outside 1 to 11 (12, 0, -5) expect the desktop.
    struct Folder {
        int code;
        int perUser;
        int allUsers;
    };
    const Folder folders[] = {
        {1, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY},
        {2, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU},
        {3, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS},
        {4, CSIDL_STARTUP, CSIDL_COMMON_STARTUP},
        {5, CSIDL_SENDTO, CSIDL_SENDTO},
        {6, CSIDL_FONTS, CSIDL_FONTS},
        {7, CSIDL_APPDATA, CSIDL_COMMON_APPDATA},
        {8, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS},
        {9, CSIDL_TEMPLATES, CSIDL_COMMON_TEMPLATES},
        {10, CSIDL_FAVORITES, CSIDL_COMMON_FAVORITES},
        {11, CSIDL_LOCAL_APPDATA, CSIDL_LOCAL_APPDATA},
        {12, CSIDL_DESKTOP, CSIDL_DESKTOP},
        {0, CSIDL_DESKTOP, CSIDL_DESKTOP},
        {-5, CSIDL_DESKTOP, CSIDL_DESKTOP},
    };
    std::string steps;
    // Two calls per row, false then true, so call 2*i is the per-user answer and call 2*i+1 the
    // all-users answer for row i.
    for (const Folder& f : folders) {
        steps += step("FolderInfo.getSpecialFolder0", {std::to_string(f.code), "false"});
        steps += step("FolderInfo.getSpecialFolder0", {std::to_string(f.code), "true"});
    }
    const ScriptRun run = runNatives(steps, {"FolderInfo"});
    ASSERT_EQ(run.calls.size(), 2 * std::size(folders));
    for (size_t i = 0; i < std::size(folders); ++i) {
        // Names the folder code in any failure message for this row.
        SCOPED_TRACE(folders[i].code);
        EXPECT_EQ(run.calls[2 * i].result(), js(shellFolder(folders[i].perUser)));
        EXPECT_EQ(run.calls[2 * i + 1].result(), js(shellFolder(folders[i].allUsers)));
    }
    // Per user and for all users differ where the table says so.
    EXPECT_NE(run.calls[0].result(), run.calls[1].result());
}

TEST(FolderInfoNatives, AMissingSpecialFolderIsCreated) {
    // shellFolder creates the folder if it is missing, so it exists here. RemoveDirectoryW only
    // removes an empty directory, hence the message.
    const std::wstring favorites = shellFolder(CSIDL_FAVORITES);
    ASSERT_TRUE(RemoveDirectoryW(favorites.c_str())) << "the favorites folder is not empty";
    // Confirms the folder is really gone before the native runs.
    ASSERT_EQ(GetFileAttributesW(favorites.c_str()), INVALID_FILE_ATTRIBUTES);
    // Code 10 per user is CSIDL_FAVORITES in the table above.
    const ScriptRun run = runNatives(step("FolderInfo.getSpecialFolder0", {"10", "false"}), {"FolderInfo"});
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result(), js(favorites));
    // The folder exists again after the call, as a directory, so the native created it.
    const DWORD attributes = GetFileAttributesW(favorites.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The first call chooses the special-folder library. A "_shfoldr.dll" in the
// current directory, newer or older than the system's "shfolder.dll", is
// never read nor loaded: the system's library answers. (A private copy is
// taken only beside a helper library that holds the natives; these natives
// live in the test executable. tests/e2e/test_planted_libraries.py covers
// that case.)
class PrivateFolderLibrary : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(PrivateFolderLibrary, OneInTheCurrentDirectoryIsIgnored) {
    // The parameter names a fake library in the versioned directory, one newer and one older than
    // the system's shfolder.dll.
    const wchar_t* standIn = GetParam();
    const std::wstring dir = scratchDirectory(std::wstring(L"cvl-natives-shfoldr-") + standIn);
    // FALSE lets the copy overwrite a _shfoldr.dll left by an earlier run.
    ASSERT_TRUE(CopyFileW((versionedDirectory() + standIn).c_str(), (dir + L"\\_shfoldr.dll").c_str(), FALSE));
    wchar_t previous[MAX_PATH];
    // The current directory is switched to the one holding the copy only for the run. It is
    // restored before any ASSERT, so a failing check cannot leave the process in the scratch
    // directory.
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(dir.c_str());
    // Three calls cover a per-user folder, an out-of-table code and an all-users folder, and each
    // is expected to match the system shell's answer.
    const ScriptRun run = runNatives(step("FolderInfo.getSpecialFolder0", {"1", "false"}) +
                                         step("FolderInfo.getSpecialFolder0", {"12", "true"}) +
                                         step("FolderInfo.getSpecialFolder0", {"7", "true"}),
                                     {"FolderInfo"});
    SetCurrentDirectoryW(previous);
    ASSERT_EQ(run.calls.size(), 3u);
    EXPECT_EQ(run.calls[0].result(), js(shellFolder(CSIDL_DESKTOPDIRECTORY)));
    EXPECT_EQ(run.calls[1].result(), js(shellFolder(CSIDL_DESKTOP)));
    EXPECT_EQ(run.calls[2].result(), js(shellFolder(CSIDL_COMMON_APPDATA)));
}

INSTANTIATE_TEST_SUITE_P(NewerAndOlder, PrivateFolderLibrary,
                         ::testing::Values(L"fake_shfoldr_high.dll", L"fake_shfoldr_low.dll"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             // Index 0 is the high-version copy, named Newer; index 1 is the low
                             // one, named Older.
                             return std::string(info.index == 0 ? "Newer" : "Older");
                         });

// ---- directories, registry paths, drives, short names ----------------------------------------

std::wstring currentVersionValue(const wchar_t* name) {
    // Reads a REG_SZ value of the CurrentVersion key. size is in bytes, so the buffer holds
    // MAX_PATH wide characters, and a missing, too long or non-string value gives "(none)".
    wchar_t data[MAX_PATH] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", name, RRF_RT_REG_SZ, nullptr,
                     data, &size) != ERROR_SUCCESS)
        return L"(none)";
    return data;
}

TEST(FolderInfoNatives, SystemDirectoriesRegistryPathsAndDownloads) {
    wchar_t windows[MAX_PATH], system[MAX_PATH];
    ASSERT_NE(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // SHGetKnownFolderPath allocates the path, so it is copied before CoTaskMemFree releases it.
    PWSTR downloads = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &downloads), S_OK);
    const std::wstring downloadsPath = downloads;
    CoTaskMemFree(downloads);

    // Six calls in this order. A registry name that does not exist is expected to come back as
    // null.
    const ScriptRun run = runNatives(step("FolderInfo.getWindowsDirectory0", {}) + step("FolderInfo.getSystemDirectory0", {}) +
                                         step("FolderInfo.getPathFromRegistry0", {js(L"ProgramFilesDir")}) +
                                         step("FolderInfo.getPathFromRegistry0", {js(L"CommonFilesDir")}) +
                                         step("FolderInfo.getPathFromRegistry0", {js(L"NoSuchValueHere")}) +
                                         step("FolderInfo.getDownloadsDirectory0", {}),
                                     {"FolderInfo"});
    ASSERT_EQ(run.calls.size(), 6u);
    EXPECT_EQ(run.calls[0].result(), js(windows));
    EXPECT_EQ(run.calls[1].result(), js(system));
    EXPECT_EQ(run.calls[2].result(), js(currentVersionValue(L"ProgramFilesDir")));
    EXPECT_EQ(run.calls[3].result(), js(currentVersionValue(L"CommonFilesDir")));
    EXPECT_EQ(run.calls[4].result(), "null");
    EXPECT_EQ(run.calls[5].result(), js(downloadsPath));
}

TEST(FolderInfoNatives, DriveTypesAreTheSystemsCodes) {
    const std::wstring roots[] = {L"C:\\", L"Z:\\", L"Q:\\", L"C:\\windows\\"};
    std::string steps;
    for (const std::wstring& root : roots) steps += step("FolderInfo.getDriveType0", {js(root)});
    // A null root comes last and is compared with GetDriveTypeW(nullptr), the type of the current
    // directory's root.
    steps += step("FolderInfo.getDriveType0", {"null"});
    const ScriptRun run = runNatives(steps, {"FolderInfo"});
    ASSERT_EQ(run.calls.size(), std::size(roots) + 1);
    for (size_t i = 0; i < std::size(roots); ++i)
        EXPECT_EQ(run.calls[i].result(), std::to_string(GetDriveTypeW(roots[i].c_str()))) << i;
    EXPECT_EQ(run.calls[0].result(), std::to_string(DRIVE_FIXED));
    EXPECT_EQ(run.calls[2].result(), std::to_string(DRIVE_NO_ROOT_DIR));
    EXPECT_EQ(run.calls[4].result(), std::to_string(GetDriveTypeW(nullptr)));
}

TEST(FolderInfoNatives, ShortPathsOrTheArgumentItself) {
    // Spaces in the name make the short form differ from the long one when short names exist. The
    // two asserts stop the test if they do not.
    const std::wstring longDir = scratchDirectory(L"cvl natives with a long directory name");
    wchar_t shortDir[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW(longDir.c_str(), shortDir, MAX_PATH), 0u);
    ASSERT_NE(std::wstring(shortDir), longDir);
    // A path that does not exist, expected back unchanged from the native.
    const std::wstring missing = kitchild::tempDirectory() + L"no such directory at all\\file name.txt";
    // A copy of the argument would end at the NUL; the argument itself keeps all of it.
    const std::wstring withNul = std::wstring(L"no such\0 file", 13);

    // Five calls: a long existing directory, a missing path, text with a NUL, empty text and null.
    // All but the first come back as given.
    const ScriptRun run = runNatives(step("FolderInfo.getShortPathName0", {js(longDir)}) +
                                         step("FolderInfo.getShortPathName0", {js(missing)}) +
                                         step("FolderInfo.getShortPathName0", {js(withNul)}) +
                                         step("FolderInfo.getShortPathName0", {js(L"")}) +
                                         step("FolderInfo.getShortPathName0", {"null"}),
                                     {"FolderInfo"});
    ASSERT_EQ(run.calls.size(), 5u);
    EXPECT_EQ(run.calls[0].result(), js(shortDir));
    EXPECT_EQ(run.calls[1].result(), js(missing));
    EXPECT_EQ(run.calls[2].result(), js(withNul));
    EXPECT_EQ(run.calls[3].result(), js(L""));
    EXPECT_EQ(run.calls[4].result(), "null");
}

}  // namespace
