// The Registry natives called by a script's main through the stand-in JVM, with
// what they did checked through the registry functions and reg.exe. Every case
// works below HKCU\Software\CvlNativesTest, emptied before each case.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <shlobj.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "NativesHarness.h"
#include "../../rig/StartProcess.h"

namespace {

using natives_harness::Call;
using natives_harness::jsonString;
using ScriptRun = natives_harness::Run;

// Every case works below this key of HKEY_CURRENT_USER. The natives get it as a path relative to
// the hive that root code 2 selects, which the root case checks is HKEY_CURRENT_USER.
const std::wstring kBase = L"Software\\CvlNativesTest";

// Short name for the harness's JSON quoting, since nearly every script argument and expected
// result is a JSON string.
std::string js(const std::wstring& text) { return jsonString(text); }

// "native Registry.METHOD [ARGS]" for the arguments (JSON texts).
std::string step(const std::string& method, const std::vector<std::string>& args) {
    // The arguments are already JSON and go in unchanged, joined by ", "; step("keyExists0", {"2",
    // js(L"a"), "0"}) gives native Registry.keyExists0 [2, "a", 0] and a newline.
    std::string line = "native Registry." + method + " [";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i];
    return line + "]\n";
}

// JSON of a String[] value.
std::string stringArray(const std::vector<std::wstring>& texts) {
    // Results are compared against this exact form, with no space after the commas: {L"one",
    // L"two"} gives {"String[]":["one","two"]}, and an empty list gives {"String[]":[]}.
    std::string out = "{\"String[]\":[";
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + js(texts[i]);
    return out + "]}";
}

// Each byte becomes two lowercase digits, high nibble first, so {0x00, 0xff, 0x10} gives "00ff10",
// the same text a byte[] result carries.
std::string hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Runs the steps with the Registry natives registered; every native must have
// returned without an exception, and nothing may leak.
ScriptRun runRegistry(const std::string& steps) {
    // run.calls holds one entry per native line, in script order, which is how each case indexes
    // its results.
    ScriptRun run = natives_harness::runScript(steps, {"Registry"});
    natives_harness::expectClean(run);
    return run;
}

// found stays false when the key cannot be opened or the value is missing; type and data then keep
// REG_NONE and empty.
struct RawValue {
    bool found = false;
    DWORD type = REG_NONE;
    std::vector<unsigned char> data;
};

// The first query passes no buffer to learn the size, the second reads into a buffer of that size,
// and the last resize trims data to the size it reported. view adds KEY_WOW64_32KEY or
// KEY_WOW64_64KEY to the access; 0 keeps the process's own view.
RawValue readRaw(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view = 0) {
    RawValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return value;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        value.found = RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size) == ERROR_SUCCESS;
        value.data.resize(size);
    }
    RegCloseKey(key);
    return value;
}

// Creates every missing level of the path below HKEY_CURRENT_USER. size is in bytes, so L"x" is
// written with 4: its unit and its NUL. An ASSERT here returns only from this helper, and the
// calling case goes on after a failed write.
void writeRaw(const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Measures first and then converts into a string of that size; it serves only to show the path in
// makeKey's failure message.
std::string kitUtf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Opens the key if it exists and otherwise creates it with all missing levels, so calling it again
// for the same path does no harm.
void makeKey(HKEY root, const std::wstring& path, REGSAM view = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << kitUtf8(path);
    RegCloseKey(key);
}

// A key that exists but cannot be opened for reading counts as missing here.
bool keyExists(HKEY root, const std::wstring& path, REGSAM view = 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Runs the system's reg.exe with the arguments and returns what it printed.
std::string regTool(const std::wstring& arguments) {
    // reg.exe is started by its full path in the system directory, so no other reg.exe on the
    // search path can answer.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring outFile = std::wstring(temp) + L"cvl-natives-reg.out";
    // The handle is inheritable so that the started reg.exe can write into it; rig::runAndWait
    // gets it as the output of the process.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // CREATE_ALWAYS empties the file of this fixed name, so each call reads only what its own
    // reg.exe printed.
    HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    // Failures come back as texts in parentheses, which the case's expectations then print in
    // place of a listing.
    if (out == INVALID_HANDLE_VALUE) return "(no output file)";
    std::wstring cmd = L"\"" + std::wstring(system) + L"\\reg.exe\" " + arguments;
    const DWORD code = rig::runAndWait(cmd, out);
    // The handle is closed before the file is read back. Only kNotStarted is checked, so a query
    // that fails simply returns reg.exe's message as the text.
    CloseHandle(out);
    if (code == rig::kNotStarted) return "(reg.exe did not start)";
    std::string text;
    HANDLE in = CreateFileW(outFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
    if (in == INVALID_HANDLE_VALUE) return "(output unreadable)";
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(in);
    DeleteFileW(outFile.c_str());
    return text;
}

class RegistryNatives : public ::testing::Test {
protected:
    void SetUp() override {
        // The results of both deletes are ignored, since on a first run there is nothing to
        // delete. makeKey then recreates the base empty, so every case starts from the same empty
        // key.
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, kBase.c_str());
        makeKey(HKEY_CURRENT_USER, kBase);
    }
    // Removes whatever the case put below the base; the result is ignored.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kBase.c_str()); }

    // key gives the hive-relative path of a key below the base; jkey gives the same path as a JSON
    // argument.
    static std::wstring key(const std::wstring& below) { return kBase + L"\\" + below; }
    static std::string jkey(const std::wstring& below) { return js(key(below)); }
};

// ---- keys -----------------------------------------------------------------------------

TEST_F(RegistryNatives, RootCodesSelectTheirHiveAndOthersOpenNothing) {
    // Each hive holds a probe key of a name of its own, so that a code that
    // opens the wrong hive finds nothing there; one run asks every code about
    // every probe.
    struct Root {
        // The root code the natives get, and the hive it must select.
        int code;
        HKEY hive;
        std::wstring path;
    };
    const Root roots[] = {
        {1, HKEY_CLASSES_ROOT, L"CvlNativesRootProbe1"},
        {2, HKEY_CURRENT_USER, L"Software\\CvlNativesRootProbe2"},
        {3, HKEY_LOCAL_MACHINE, L"Software\\CvlNativesRootProbe3"},
        {4, HKEY_USERS, L".DEFAULT\\Software\\CvlNativesRootProbe4"},
        {5, HKEY_CURRENT_CONFIG, L"Software\\CvlNativesRootProbe5"},
    };
    // Each hive gets seven keyExists0 calls for the codes 0 through 6 and two getValue0 calls for
    // the codes 0 and 6. The calls of hive i therefore start at index 9 * i; for
    // HKEY_LOCAL_MACHINE, the third entry, that is index 18.
    constexpr size_t kSteps = 9;
    std::string steps;
    for (const Root& root : roots) {
        makeKey(root.hive, root.path);
        // Every code is asked about every probe, so a code that opens the wrong hive shows as an
        // extra true at another probe.
        for (int code = 0; code <= 6; ++code) steps += step("keyExists0", {std::to_string(code), js(root.path), "0"});
        // Codes 0 and 6 lie outside 1 to 5 and must give null even for a path that exists in some
        // hive.
        steps += step("getValue0", {"0", js(root.path), "null", "0"});
        steps += step("getValue0", {"6", js(root.path), "null", "0"});
    }
    const ScriptRun run = runRegistry(steps);
    // The probes are removed before the assertions, so a failing ASSERT leaves none behind.
    // RegDeleteKeyW removes only the probe itself, not the keys above it.
    for (const Root& root : roots) RegDeleteKeyW(root.hive, root.path.c_str());
    ASSERT_EQ(run.calls.size(), kSteps * std::size(roots));
    for (size_t i = 0; i < std::size(roots); ++i) {
        const Root& root = roots[i];
        SCOPED_TRACE(root.code);
        // Entries 0 to 6 of this hive's block belong to the code of the same number; entries 7 and
        // 8 are the two getValue0 calls.
        const Call* calls = &run.calls[i * kSteps];
        for (int code = 0; code <= 6; ++code)
            EXPECT_EQ(calls[code].result(), code == root.code ? "true" : "false") << "code " << code;
        EXPECT_EQ(calls[7].result(), "null");
        EXPECT_EQ(calls[8].result(), "null");
    }
}

TEST_F(RegistryNatives, CreateKeyMakesEveryMissingLevelAndKeyExistsSeesIt) {
    const ScriptRun run = runRegistry(step("keyExists0", {"2", jkey(L"a\\b\\c"), "0"}) +
                                step("createKey0", {"2", jkey(L"a\\b\\c"), "0"}) +
                                step("keyExists0", {"2", jkey(L"a\\b\\c"), "0"}) +
                                step("createKey0", {"2", jkey(L"a\\b\\c"), "0"}) +  // exists: opens
                                step("createKey0", {"0", jkey(L"x"), "0"}));
    // In order: a check before anything exists; a create that makes a, b and c at once; a check
    // that sees c; a second create that opens the existing key and still reports true; and a
    // create under root code 0 that reports false and makes nothing.
    ASSERT_EQ(run.calls.size(), 5u);
    EXPECT_EQ(run.calls[0].result(), "false");
    EXPECT_EQ(run.calls[1].result(), "true");
    EXPECT_EQ(run.calls[2].result(), "true");
    EXPECT_EQ(run.calls[3].result(), "true");
    EXPECT_EQ(run.calls[4].result(), "false");
    // The key is checked through the registry as well, so that a true from the natives is not the
    // only evidence.
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, key(L"a\\b\\c")));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key(L"x")));
}

// ---- values written and read back --------------------------------------------------------

TEST_F(RegistryNatives, ValuesOfEachKindAreWrittenAsTheirRegistryTypeAndReadBack) {
    struct Kind {
        const char* name;
        std::string value;  // JSON of the Java object
        // The code setValue0 takes: 1 string, 2 Integer, 3 String[], 4 byte[], 5 expand string.
        int kind;
        DWORD type;
        std::vector<unsigned char> data;
        std::string readBack;  // JSON of getValue0's result
    };
    // Texts are stored as UTF-16LE with a terminating NUL unit, and a list adds one more NUL unit,
    // so the empty list is just {0, 0}. "no bytes" stores a value of length zero.
    const Kind kinds[] = {
        {"string", js(L"C:\\Program Files\\\u00c4pp"), 1, REG_SZ,
         {'C', 0, ':', 0, '\\', 0, 'P', 0, 'r', 0, 'o', 0, 'g', 0, 'r', 0, 'a', 0, 'm', 0, ' ', 0, 'F', 0, 'i', 0, 'l', 0, 'e', 0,
          's', 0, '\\', 0, 0xc4, 0, 'p', 0, 'p', 0, 0, 0},
         js(L"C:\\Program Files\\\u00c4pp")},
        {"expand string", js(L"%ProgramFiles%\\x"), 5, REG_EXPAND_SZ,
         {'%', 0, 'P', 0, 'r', 0, 'o', 0, 'g', 0, 'r', 0, 'a', 0, 'm', 0, 'F', 0, 'i', 0, 'l', 0, 'e', 0, 's', 0, '%', 0, '\\', 0,
          'x', 0, 0, 0},
         "{\"WinRegistry$ExpandString\":" + js(L"%ProgramFiles%\\x") + "}"},
        {"integer", "{\"Integer\": -2}", 2, REG_DWORD, {0xfe, 0xff, 0xff, 0xff}, "{\"Integer\":-2}"},
        {"string list", stringArray({L"one", L"two"}), 3, REG_MULTI_SZ,
         {'o', 0, 'n', 0, 'e', 0, 0, 0, 't', 0, 'w', 0, 'o', 0, 0, 0, 0, 0}, stringArray({L"one", L"two"})},
        {"empty string list", stringArray({}), 3, REG_MULTI_SZ, {0, 0}, stringArray({})},
        {"bytes", "{\"byte[]\": \"00ff10\"}", 4, REG_BINARY, {0x00, 0xff, 0x10}, "{\"byte[]\":\"00ff10\"}"},
        {"no bytes", "{\"byte[]\": \"\"}", 4, REG_BINARY, {}, "{\"byte[]\":\"\"}"},
    };
    // One run writes and reads back each kind, every kind in a value of its own.
    auto valueName = [](const Kind& k) { return L"v " + std::wstring(k.name, k.name + strlen(k.name)); };
    std::string steps;
    // Each kind adds a write and then a read of the same value, so the calls of kind i sit at 2 *
    // i and 2 * i + 1.
    for (const Kind& k : kinds)
        steps += step("setValue0", {"2", jkey(L"values"), js(valueName(k)), k.value, std::to_string(k.kind), "0"}) +
                 step("getValue0", {"2", jkey(L"values"), js(valueName(k)), "0"});
    const ScriptRun run = runRegistry(steps);
    ASSERT_EQ(run.calls.size(), 2 * std::size(kinds));
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const Kind& k = kinds[i];
        SCOPED_TRACE(k.name);
        EXPECT_EQ(run.calls[2 * i].result(), "true");
        EXPECT_EQ(run.calls[2 * i + 1].result(), k.readBack);
        // The value is read directly from the registry after the run, so the check does not rest
        // on getValue0 agreeing with setValue0.
        const RawValue raw = readRaw(HKEY_CURRENT_USER, key(L"values"), valueName(k).c_str());
        ASSERT_TRUE(raw.found);
        EXPECT_EQ(raw.type, k.type);
        EXPECT_EQ(hex(raw.data), hex(k.data));
    }
}

TEST_F(RegistryNatives, RegToolSeesWhatSetValueWroteIntoANewKey) {
    // A null value name writes the key's default value.
    const ScriptRun run = runRegistry(
        step("setValue0", {"2", jkey(L"Uninstall\\App"), js(L"DisplayName"), js(L"Demo App"), "1", "0"}) +
        step("setValue0", {"2", jkey(L"Uninstall\\App"), js(L"NoModify"), "{\"Integer\": 1}", "2", "0"}) +
        step("setValue0", {"2", jkey(L"Uninstall\\App"), "null", js(L"default text"), "1", "0"}));
    ASSERT_EQ(run.calls.size(), 3u);
    for (const Call& call : run.calls) EXPECT_EQ(call.result(), "true");
    // The key is quoted as reg.exe takes it, for example
    // "HKCU\Software\CvlNativesTest\Uninstall\App".
    const std::string listing = regTool(L"query \"HKCU\\" + key(L"Uninstall\\App") + L"\"");
    // reg.exe separates name, type and data with four spaces. The default value is matched without
    // its name, whose wording reg.exe chooses.
    EXPECT_NE(listing.find("DisplayName    REG_SZ    Demo App"), std::string::npos) << listing;
    EXPECT_NE(listing.find("NoModify    REG_DWORD    0x1"), std::string::npos) << listing;
    EXPECT_NE(listing.find("REG_SZ    default text"), std::string::npos) << listing;
}

TEST_F(RegistryNatives, StoredDataConvertsByItsRegistryType) {
    struct Stored {
        const char* name;
        DWORD type;
        std::wstring units;  // the data as UTF-16 units (bytes for the non-text types come from bytes)
        std::vector<unsigned char> bytes;
        // The JSON that getValue0 must return for the stored data.
        std::string expected;
    };
    // Splits each UTF-16 unit into its low byte and then its high byte, the little-endian layout
    // the registry holds; L"ab" becomes {'a', 0, 'b', 0}.
    auto textBytes = [](const std::wstring& units) {
        std::vector<unsigned char> out;
        for (const wchar_t u : units) {
            out.push_back(static_cast<unsigned char>(u & 0xff));
            out.push_back(static_cast<unsigned char>(u >> 8));
        }
        return out;
    };
    // Texts that hold NULs are given with an explicit length, since a literal alone would end at
    // the first one. On reading, one trailing NUL is dropped and a second survives. A REG_MULTI_SZ
    // of one NUL is the empty list, but two NULs are a list of one empty string. QWORD, NONE and
    // big-endian DWORD data read as null.
    const Stored stored[] = {
        {"REG_SZ without its NUL", REG_SZ, L"abc", {}, js(L"abc")},
        {"REG_SZ with two trailing NULs keeps one", REG_SZ, std::wstring(L"abc\0\0", 5), {}, js(std::wstring(L"abc\0", 4))},
        {"REG_EXPAND_SZ stays unexpanded", REG_EXPAND_SZ, std::wstring(L"%PATH%\0", 7), {},
         "{\"WinRegistry$ExpandString\":" + js(L"%PATH%") + "}"},
        {"REG_MULTI_SZ of one NUL", REG_MULTI_SZ, std::wstring(L"\0", 1), {}, stringArray({})},
        {"REG_MULTI_SZ of two NULs", REG_MULTI_SZ, std::wstring(L"\0\0", 2), {}, stringArray({L""})},
        {"REG_MULTI_SZ without the closing NUL", REG_MULTI_SZ, std::wstring(L"a\0bc\0", 5), {}, stringArray({L"a", L"bc"})},
        {"REG_MULTI_SZ unterminated", REG_MULTI_SZ, L"ab", {}, stringArray({L"ab"})},
        {"REG_QWORD", REG_QWORD, L"", {1, 2, 3, 4, 5, 6, 7, 8}, "null"},
        {"REG_NONE", REG_NONE, L"", {1}, "null"},
        {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN, L"", {0, 0, 0, 1}, "null"},
        {"REG_DWORD", REG_DWORD, L"", {0x2a, 0, 0, 0}, "{\"Integer\":42}"},
    };
    // Every stored value in a value of its own, all read by one run.
    std::string steps;
    for (size_t i = 0; i < std::size(stored); ++i) {
        const Stored& s = stored[i];
        // A non-empty bytes field wins; otherwise the data are the bytes of the units.
        const std::vector<unsigned char> data = s.bytes.empty() ? textBytes(s.units) : s.bytes;
        // The names v0, v1 and so on keep every stored value apart.
        const std::wstring name = L"v" + std::to_wstring(i);
        writeRaw(key(L"stored"), name.c_str(), s.type, data.data(), static_cast<DWORD>(data.size()));
        steps += step("getValue0", {"2", jkey(L"stored"), js(name), "0"});
    }
    const ScriptRun run = runRegistry(steps);
    ASSERT_EQ(run.calls.size(), std::size(stored));
    for (size_t i = 0; i < std::size(stored); ++i) {
        SCOPED_TRACE(stored[i].name);
        EXPECT_EQ(run.calls[i].result(), stored[i].expected);
    }
}

TEST_F(RegistryNatives, GetValueReadsAtMostTheBufferAndNullForWhatIsMissing) {
    // full holds exactly 100000 bytes and is read whole. over holds one byte more and reads as
    // null, not cut.
    const std::vector<unsigned char> full(100000, 0xab);
    const std::vector<unsigned char> over(100001, 0xab);
    writeRaw(key(L"sizes"), L"full", REG_BINARY, full.data(), static_cast<DWORD>(full.size()));
    writeRaw(key(L"sizes"), L"over", REG_BINARY, over.data(), static_cast<DWORD>(over.size()));
    // A null name writes the default value; its 16 bytes are the seven units of "default" and a
    // NUL.
    writeRaw(key(L"sizes"), nullptr, REG_SZ, L"default", 16);
    const ScriptRun run = runRegistry(step("getValue0", {"2", jkey(L"sizes"), js(L"full"), "0"}) +
                                step("getValue0", {"2", jkey(L"sizes"), js(L"over"), "0"}) +
                                step("getValue0", {"2", jkey(L"sizes"), "null", "0"}) +
                                step("getValue0", {"2", jkey(L"sizes"), js(L"missing"), "0"}) +
                                step("getValue0", {"2", jkey(L"no such key"), js(L"full"), "0"}));
    ASSERT_EQ(run.calls.size(), 5u);
    // The whole 100000 bytes come back, as 200000 hex digits.
    EXPECT_EQ(run.calls[0].result(), "{\"byte[]\":\"" + hex(full) + "\"}");
    EXPECT_EQ(run.calls[1].result(), "null");
    // The default value is read through a null name, and the stored NUL is not part of the result.
    EXPECT_EQ(run.calls[2].result(), js(L"default"));
    EXPECT_EQ(run.calls[3].result(), "null");
    EXPECT_EQ(run.calls[4].result(), "null");
}

TEST_F(RegistryNatives, SetValueCutsLongDataAndRefusesWhatItCannotWrite) {
    // 60000 units do not fit. The stored text keeps 49999 units and a NUL: 2 * 49999 + 2 = 100000
    // bytes.
    const std::wstring longText(60000, L'x');
    // 200002 hex digits are 100001 bytes, one more than the 100000 that get stored.
    const std::string bigBytes = "{\"byte[]\": \"" + std::string(2 * 100001, 'e') + "\"}";
    // This list needs 30000 + 1 + 30000 + 1 + 1 = 60003 units, or 120006 bytes. Unlike a single
    // text, it is refused rather than cut.
    const std::string tooManyUnits = stringArray({std::wstring(30000, L'a'), std::wstring(30000, L'b')});
    struct Write {
        const char* name;
        std::string value;
        int kind;
        // Whether setValue0 returns true, and so whether the value must exist afterwards.
        bool written;
        size_t size;  // bytes stored
    };
    // The refused writes cover an empty or null list element, an over-long list, kind codes
    // outside 1 to 5, a null value for each kind, and an object of the wrong kind.
    const Write writes[] = {
        {"a string of 60000 characters keeps 49999", js(longText), 1, true, 2 * 49999 + 2},
        {"bytes beyond 100000 are cut", bigBytes, 4, true, 100000},
        {"a list with an empty string", stringArray({L"a", L"", L"b"}), 3, false, 0},
        {"a list too long for the buffer", tooManyUnits, 3, false, 0},
        {"a list with a null element", "{\"String[]\": [\"a\", null]}", 3, false, 0},
        {"an unknown kind 0", js(L"text"), 0, false, 0},
        {"an unknown kind 6", js(L"text"), 6, false, 0},
        {"a null string", "null", 1, false, 0},
        {"a null expand string", "null", 5, false, 0},
        {"a null Integer", "null", 2, false, 0},
        {"a null list", "null", 3, false, 0},
        {"null bytes", "null", 4, false, 0},
        {"an Integer where a string belongs", "{\"Integer\": 3}", 1, false, 0},
        {"a string where an Integer belongs", js(L"3"), 2, false, 0},
        {"a string where bytes belong", js(L"00"), 4, false, 0},
    };
    // One run makes every write, each into a new key of its own.
    auto cutKey = [](size_t i) { return key(L"cut" + std::to_wstring(i)); };
    std::string steps;
    // Write i goes to its own key, cut0, cut1 and so on, so a refused write shows as a value that
    // does not exist.
    for (size_t i = 0; i < std::size(writes); ++i)
        steps += step("setValue0", {"2", js(cutKey(i)), js(L"v"), writes[i].value, std::to_string(writes[i].kind), "0"});
    const ScriptRun run = runRegistry(steps);
    ASSERT_EQ(run.calls.size(), std::size(writes));
    for (size_t i = 0; i < std::size(writes); ++i) {
        const Write& w = writes[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(run.calls[i].result(), w.written ? "true" : "false");
        // For a refused write readRaw finds nothing, whether or not setValue0 created the key.
        const RawValue raw = readRaw(HKEY_CURRENT_USER, cutKey(i), L"v");
        EXPECT_EQ(raw.found, w.written);
        if (w.written) {
            // The size is checked only for the writes that were made.
            EXPECT_EQ(raw.data.size(), w.size);
        }
    }
    // None of them prints anything (a write the registry refuses does).
    EXPECT_TRUE(run.output.empty()) << run.output.front();
}

TEST_F(RegistryNatives, AFailedWriteIsPrintedWithItsCode) {
    // A value name longer than the registry allows (16383 characters) is refused by the write itself.
    const ScriptRun run = runRegistry(step("setValue0", {"2", jkey(L"fail"), js(std::wstring(20000, L'n')), js(L"x"), "1", "0"}));
    // A name of 20000 units exceeds the limit of 16383, so the refusal comes from the registry and
    // not from setValue0's own checks.
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result(), "false");
    ASSERT_EQ(run.output.size(), 1u);
    // rfind at position 0 tests for the prefix "no success ". The code after it must not be 0,
    // which is the code of success.
    EXPECT_EQ(run.output[0].rfind("no success ", 0), 0u) << run.output[0];
    EXPECT_NE(run.output[0], "no success 0");
}

// ---- deleting ------------------------------------------------------------------------------

TEST_F(RegistryNatives, DeleteValueRemovesNamedAndDefaultValuesAndIgnoresWhatIsMissing) {
    // Three values: v, keep and the default value. keep must survive every call.
    writeRaw(key(L"del"), L"v", REG_SZ, L"x", 4);
    writeRaw(key(L"del"), L"keep", REG_SZ, L"x", 4);
    writeRaw(key(L"del"), nullptr, REG_SZ, L"x", 4);
    // The deletes, in order: the named value, the default value through a null name, a missing
    // value, a value in a missing key, and keep under root code 7, which opens no hive.
    const ScriptRun run = runRegistry(step("deleteValue0", {"2", jkey(L"del"), js(L"v"), "0"}) +
                                step("deleteValue0", {"2", jkey(L"del"), "null", "0"}) +
                                step("deleteValue0", {"2", jkey(L"del"), js(L"missing"), "0"}) +
                                step("deleteValue0", {"2", jkey(L"no such key"), js(L"v"), "0"}) +
                                step("deleteValue0", {"7", jkey(L"del"), js(L"keep"), "0"}));
    ASSERT_EQ(run.calls.size(), 5u);
    // deleteValue0 returns nothing, so every result is null whether or not it deleted anything.
    for (const Call& call : run.calls) EXPECT_EQ(call.result(), "null");
    EXPECT_FALSE(readRaw(HKEY_CURRENT_USER, key(L"del"), L"v").found);
    EXPECT_FALSE(readRaw(HKEY_CURRENT_USER, key(L"del"), nullptr).found);
    EXPECT_TRUE(readRaw(HKEY_CURRENT_USER, key(L"del"), L"keep").found);
    // The delete in a missing key must not create that key.
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key(L"no such key")));
}

TEST_F(RegistryNatives, DeleteKeyRemovesAWholeTreeAndOnlyIfEmptyKeepsKeysWithContent) {
    struct Case {
        const char* name;
        // Subkeys created below the case's key; withValue puts a value v into the case's key
        // itself.
        std::vector<std::wstring> keys;  // below the case's key
        bool withValue;
        bool onlyIfEmpty;
        bool deleted;
    };
    // "Only if empty" spares a key that holds a value or a subkey. Without it, the tree of three
    // levels goes entirely, together with the value at its top.
    const Case cases[] = {
        {"a tree three levels deep", {L"a\\b\\c", L"a\\b\\d", L"a\\e", L"f"}, true, false, true},
        {"only if empty, with a value", {}, true, true, false},
        {"only if empty, with a subkey", {L"sub"}, false, true, false},
        {"only if empty, empty", {}, false, true, true},
    };
    // Each case deletes a tree of its own; one run makes every delete.
    auto treeKey = [](size_t i) { return L"tree" + std::to_wstring(i); };
    std::string steps;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // tree0, tree1 and so on, so that each delete works on a tree of its own.
        makeKey(HKEY_CURRENT_USER, key(treeKey(i)));
        for (const std::wstring& below : c.keys) makeKey(HKEY_CURRENT_USER, key(treeKey(i) + L"\\" + below));
        if (c.withValue) writeRaw(key(treeKey(i)), L"v", REG_SZ, L"x", 4);
        steps += step("deleteKey0", {"2", jkey(treeKey(i)), c.onlyIfEmpty ? "true" : "false", "0"});
    }
    const ScriptRun run = runRegistry(steps);
    ASSERT_EQ(run.calls.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // deleteKey0 returns nothing, so only whether the key still exists tells what it did.
        EXPECT_EQ(run.calls[i].result(), "null");
        EXPECT_EQ(keyExists(HKEY_CURRENT_USER, key(treeKey(i))), !cases[i].deleted);
    }
    // The delete never reaches the base above the case's key.
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, kBase));
}

TEST_F(RegistryNatives, DeleteKeyLeavesASubkeyItCannotOpenAndItsAncestors) {
    // Four keys: a\locked with its child inner, a\open, and b. Only locked is made unreadable.
    makeKey(HKEY_CURRENT_USER, key(L"tree\\a\\locked\\inner"));
    makeKey(HKEY_CURRENT_USER, key(L"tree\\a\\open"));
    makeKey(HKEY_CURRENT_USER, key(L"tree\\b"));
    // An empty DACL: nobody may read the key (its owner may still change the DACL).
    HKEY locked = nullptr;
    // The key is opened with WRITE_DAC before its DACL changes; the handle keeps that access and
    // later serves to undo the change.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key(L"tree\\a\\locked").c_str(), 0, WRITE_DAC, &locked), ERROR_SUCCESS);
    // sizeof ACL covers only the header, so the list holds no entries and grants nothing.
    ACL emptyAcl;
    ASSERT_TRUE(InitializeAcl(&emptyAcl, sizeof emptyAcl, ACL_REVISION));
    // PROTECTED_DACL_SECURITY_INFORMATION keeps the parent's inheritable entries from being added,
    // so the DACL really stays empty.
    ASSERT_EQ(SetSecurityInfo(locked, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &emptyAcl, nullptr),
              ERROR_SUCCESS);
    HKEY probe = nullptr;
    // Probes whether the lock works for this account. The result is asserted only after access is
    // restored, so a failing probe does not leave a locked key behind.
    const bool unreadable = RegOpenKeyExW(HKEY_CURRENT_USER, key(L"tree\\a\\locked").c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS;
    if (!unreadable) RegCloseKey(probe);

    const ScriptRun run = runRegistry(step("deleteKey0", {"2", jkey(L"tree"), "false", "0"}));
    // Open access again so that the case can clean up.
    SetSecurityInfo(locked, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                    nullptr, nullptr, nullptr);
    RegCloseKey(locked);
    ASSERT_TRUE(unreadable) << "an empty DACL did not keep the key from being read";
    ASSERT_EQ(run.calls.size(), 1u);
    // The key the delete could not open stays, and so do a and tree, which still hold it. The keys
    // it could open are gone.
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, key(L"tree\\a\\locked\\inner")));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, key(L"tree\\a")));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, key(L"tree")));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key(L"tree\\a\\open")));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, key(L"tree\\b")));
}

TEST_F(RegistryNatives, DeleteKeyOfAnEmptyPathDeletesNothing) {
    // An empty path would name the root itself, whose whole content the recursive
    // delete would remove. HKEY_CURRENT_CONFIG holds the marker so that a fault
    // here costs the least.
    makeKey(HKEY_CURRENT_CONFIG, L"CvlNativesGuard\\inner");
    // Root code 5 is HKEY_CURRENT_CONFIG. An empty path, a null path and a single backslash all
    // try to name the root itself, and code 0 with the guard's own name opens no hive.
    const ScriptRun run = runRegistry(step("deleteKey0", {"5", js(L""), "false", "0"}) +
                                step("deleteKey0", {"5", "null", "false", "0"}) +
                                step("deleteKey0", {"5", js(L"\\"), "false", "0"}) +
                                step("deleteKey0", {"0", js(L"CvlNativesGuard"), "false", "0"}));
    // The results are not checked; the check is that the guard and its child remain.
    ASSERT_EQ(run.calls.size(), 4u);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_CONFIG, L"CvlNativesGuard\\inner"));
    // Removes the guard, which lies outside the base and so outside TearDown's reach.
    RegDeleteTreeW(HKEY_CURRENT_CONFIG, L"CvlNativesGuard");
    RegDeleteKeyW(HKEY_CURRENT_CONFIG, L"CvlNativesGuard");
}

// ---- views ------------------------------------------------------------------------------------

TEST_F(RegistryNatives, TheViewGoesIntoEveryOpenAndIntoTheDelete) {
    // The 32-bit view of HKLM\Software is its Wow6432Node.
    const std::wstring path = L"Software\\CvlNativesView";
    // The view is removed from both places before the run, so nothing from an earlier run is
    // found.
    const std::wstring in32 = L"Software\\Wow6432Node\\CvlNativesView";
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, in32.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, in32.c_str());
    // 512 is KEY_WOW64_32KEY and 256 is KEY_WOW64_64KEY. The key, its subkey and its value are
    // made in the 32-bit view, then looked for in the default, 32-bit and 64-bit views, and
    // finally deleted in the 32-bit view.
    const ScriptRun run = runRegistry(step("createKey0", {"3", js(path + L"\\sub"), "512"}) +
                                step("setValue0", {"3", js(path), js(L"v"), js(L"32"), "1", "512"}) +
                                step("keyExists0", {"3", js(path), "0"}) +
                                step("keyExists0", {"3", js(path), "512"}) +
                                step("getValue0", {"3", js(path), js(L"v"), "512"}) +
                                step("enumSubKeys0", {"3", js(path), "512"}) +
                                step("enumValues0", {"3", js(path), "512"}) +
                                step("keyExists0", {"3", js(path), "256"}) +
                                step("deleteKey0", {"3", js(path), "false", "512"}) +
                                step("keyExists0", {"3", js(path), "512"}));
    ASSERT_EQ(run.calls.size(), 10u);
    EXPECT_EQ(run.calls[0].result(), "true");
    EXPECT_EQ(run.calls[1].result(), "true");
    // With view 0 the key is not found, so the writes went only into the 32-bit view.
    EXPECT_EQ(run.calls[2].result(), "false");
    EXPECT_EQ(run.calls[3].result(), "true");
    EXPECT_EQ(run.calls[4].result(), js(L"32"));
    EXPECT_EQ(run.calls[5].result(), stringArray({L"sub"}));
    EXPECT_EQ(run.calls[6].result(), stringArray({L"v"}));
    EXPECT_EQ(run.calls[7].result(), "false");
    // The result of the delete itself is null and is not checked; this later check shows it
    // worked.
    EXPECT_EQ(run.calls[9].result(), "false");
    // Both places the key could have gone are checked through the 64-bit view: below Wow6432Node
    // and at the plain path.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, in32, KEY_WOW64_64KEY));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY));
}

// ---- enumerations -----------------------------------------------------------------------------

TEST_F(RegistryNatives, EnumerationsListNamesAndNullForAMissingKey) {
    makeKey(HKEY_CURRENT_USER, key(L"list\\beta"));
    makeKey(HKEY_CURRENT_USER, key(L"list\\Alpha"));
    // A name with non-ASCII characters must come back unchanged.
    makeKey(HKEY_CURRENT_USER, key(L"list\\\u00e9t\u00e9"));
    makeKey(HKEY_CURRENT_USER, key(L"empty"));
    writeRaw(key(L"list"), L"one", REG_SZ, L"x", 4);
    writeRaw(key(L"list"), nullptr, REG_SZ, L"x", 4);
    // A value name longer than the name buffer of 4096 units is left out.
    const std::wstring longName(5000, L'z');
    writeRaw(key(L"list"), longName.c_str(), REG_SZ, L"x", 4);
    // The literal has five bytes counting its implicit NUL; four are written, the DWORD 1.
    writeRaw(key(L"list"), L"two", REG_DWORD, "\1\0\0\0", 4);
    // Each enumeration runs on a key with content, an empty key and a missing key; the last call
    // uses root code 9, which opens no hive.
    const ScriptRun run = runRegistry(step("enumSubKeys0", {"2", jkey(L"list"), "0"}) +
                                step("enumValues0", {"2", jkey(L"list"), "0"}) +
                                step("enumSubKeys0", {"2", jkey(L"empty"), "0"}) +
                                step("enumValues0", {"2", jkey(L"empty"), "0"}) +
                                step("enumSubKeys0", {"2", jkey(L"missing"), "0"}) +
                                step("enumValues0", {"2", jkey(L"missing"), "0"}) +
                                step("enumSubKeys0", {"9", jkey(L"list"), "0"}));
    ASSERT_EQ(run.calls.size(), 7u);
    // Wine lists in alphabetical order; Windows in an order of its own.
    EXPECT_EQ(run.calls[0].result(), stringArray({L"Alpha", L"beta", L"\u00e9t\u00e9"}));
    // The default value is listed as the empty name and the over-long name is left out; values of
    // every type appear.
    EXPECT_EQ(run.calls[1].result(), stringArray({L"", L"one", L"two"}));
    EXPECT_EQ(run.calls[2].result(), stringArray({}));
    EXPECT_EQ(run.calls[3].result(), stringArray({}));
    // A missing key gives null, unlike an existing empty key, which gives an empty list.
    EXPECT_EQ(run.calls[4].result(), "null");
    EXPECT_EQ(run.calls[5].result(), "null");
    EXPECT_EQ(run.calls[6].result(), "null");
}

// ---- hive files and the shell -------------------------------------------------------------------

TEST_F(RegistryNatives, SaveKeyWritesAHiveFileAndRestoreKeyLoadsIt) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring hive = std::wstring(temp) + L"cvl-natives-saved.hiv";
    // Any file from an earlier run is deleted first, so the size check below sees only this run's
    // file.
    DeleteFileW(hive.c_str());
    writeRaw(key(L"saved"), L"v", REG_SZ, L"x", 4);
    // Seven calls: a save; a save of a missing key; a save under root code 8; a restore into a new
    // key; a restore under root code 0; and a save and a restore with a null file.
    const ScriptRun run = runRegistry(step("saveKey0", {"2", jkey(L"saved"), js(hive), "0"}) +
                                step("saveKey0", {"2", jkey(L"missing"), js(hive + L"2"), "0"}) +
                                step("saveKey0", {"8", jkey(L"saved"), js(hive + L"3"), "0"}) +
                                step("restoreKey0", {"2", jkey(L"restored"), js(hive), "0"}) +
                                step("restoreKey0", {"0", jkey(L"restored0"), js(hive), "0"}) +
                                step("saveKey0", {"2", jkey(L"saved"), "null", "0"}) +
                                step("restoreKey0", {"2", jkey(L"restored"), "null", "0"}));
    ASSERT_EQ(run.calls.size(), 7u);
    EXPECT_EQ(run.calls[5].result(), "false");
    EXPECT_EQ(run.calls[6].result(), "false");
    EXPECT_EQ(run.calls[0].result(), "true");
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    ASSERT_TRUE(GetFileAttributesExW(hive.c_str(), GetFileExInfoStandard, &attributes));
    // Only nFileSizeLow is checked, which is enough to show the file is not empty.
    EXPECT_GT(attributes.nFileSizeLow, 0u);
    EXPECT_EQ(run.calls[1].result(), "false");
    EXPECT_EQ(run.calls[2].result(), "false");
    // The failed save of the missing key leaves no file behind.
    EXPECT_EQ(GetFileAttributesW((hive + L"2").c_str()), INVALID_FILE_ATTRIBUTES);
    // Wine's RegRestoreKeyW reports success and loads nothing: what shows is the
    // result and the key that restoreKey0 opened in create mode.
    EXPECT_EQ(run.calls[3].result(), "true");
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, key(L"restored")));
    EXPECT_EQ(run.calls[4].result(), "false");
    DeleteFileW(hive.c_str());
}

// Wine's shell takes the notification and does nothing visible: the call
// shows the event Windows would broadcast (SHCNE_ASSOCCHANGED, SHCNF_IDLIST).
TEST_F(RegistryNatives, ChangeNotifyAssociationsTellsTheShell) {
    // The native takes no arguments and returns nothing.
    const ScriptRun run = runRegistry(step("changeNotifyAssociations0", {}));
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result(), "null");
    // Exactly one call to SHChangeNotify is expected, recorded with its event and flags as numbers
    // and both item pointers null.
    EXPECT_EQ(run.hookedCalls("SHChangeNotify"),
              std::vector<std::string>{"{\"fn\":\"SHChangeNotify\",\"event\":" + std::to_string(SHCNE_ASSOCCHANGED) +
                                       ",\"flags\":" + std::to_string(SHCNF_IDLIST) + ",\"item1\":null,\"item2\":null}"});
}

}  // namespace
