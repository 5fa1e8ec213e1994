// The Java executable probe and the version cache against the stand-in runtime,
// under Wine. Each test lays out its own runtime in a fresh directory and
// removes the registry keys it caused.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "../jrekit/JreKit.h"
#include "overlay/Config.h"
#include "runtime/JavaProbe.h"
#include "base/Log.h"

namespace {

// Keeps only the low 8 bits of each wide character, so the result equals the input only where
// every character is below 256; the paths compared in these tests are all built through this same
// function.
std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

int countLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

struct RegValue {
    bool present = false;
    DWORD type = 0;
    std::string data;
};

// Reads one value of the version cache key that versionCacheKey derives from exePath under
// HKEY_CURRENT_USER. A missing key or value, or a value longer than the 6000-byte buffer (the
// query then fails), comes back with present false and empty data.
RegValue readCacheValue(const std::string& exePath, const char* name) {
    RegValue v;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, versionCacheKey(exePath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    std::string data(6000, '\0');
    DWORD size = static_cast<DWORD>(data.size());
    if (RegQueryValueExA(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(data.data()), &size) ==
        ERROR_SUCCESS) {
        v.present = true;
        // size is what the query stored, so the string is cut to the value's real length: for the
        // 8-byte LastWriteTime this leaves exactly those 8 bytes.
        v.data = data.substr(0, size);
        // The text is written without a terminating zero; the registry of the
        // platform may add one when it converts the 8-bit text.
        if (v.type == REG_SZ) v.data = versionFromCacheValue(v.data);
    }
    RegCloseKey(key);
    return v;
}

// Only opens the key, so it tells whether a probe wrote any cache entry at all, whatever values it
// holds.
bool cacheKeyExists(const std::string& exePath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, versionCacheKey(exePath).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// What the launcher log received while an object of this type lived.
class LogWatch {
public:
    // Remembers how long the log is now; text() later returns only what was appended after this
    // point, so each watch sees just the lines of the calls made while it lived.
    LogWatch() : start_(read().size()) {}
    std::string text() const { return read().substr(start_); }
    // The searched text must be followed by "\r\n", so it has to end a log line, not just occur
    // inside a longer one.
    bool has(const std::string& line) const { return text().find(line + "\r\n") != std::string::npos; }

private:
    static std::string read() {
        const std::wstring path = logPathForUser();
        // Without a log path the watch sees empty text, and every has() check then fails instead
        // of passing by accident.
        return path.empty() ? std::string() : jrekit::readText(path);
    }
    size_t start_;
};

class JavaProbe : public testing::Test {
protected:
    void SetUp() override {
        // Writing first creates the log file, so the size taken by a LogWatch constructed later
        // starts from an existing file.
        logMessage(L"java probe test");  // makes sure the log exists
        std::wstring temp(MAX_PATH + 1, L'\0');
        // GetTempPathW returns the length without the terminating zero, so the resize trims the
        // buffer to the path itself.
        temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
        static int counter = 0;
        // Process id plus a per-process counter gives each test its own directory, e.g.
        // cvl_probe_4120_3\Runtime for the third test of process 4120. The runtime goes into the
        // Runtime subdirectory so that root_ (its parent) can be removed whole, including any
        // sibling a test adds.
        home_ = temp + L"cvl_probe_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(++counter) + L"\\Runtime";
        root_ = std::filesystem::path(home_).parent_path();
        std::filesystem::create_directories(home_);
        // Clears the configuration entries that tests below set (107 for the javaw case, 131 for
        // the JDK case), so one test's settings never reach the next.
        narrowConfig.erase(107);
        narrowConfig.erase(131);
        narrowConfig.erase(130);
    }

    void TearDown() override {
        // Deletes the cache key of every spelling a check was given or returned, so no entry
        // outlives the test in the current user's registry.
        for (const std::string& path : touched_)
            RegDeleteTreeA(HKEY_CURRENT_USER, versionCacheKey(path).c_str());
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        narrowConfig.erase(107);
        narrowConfig.erase(131);
    }

    // Lays out the runtime and sets what its java.exe prints; returns the bin directory.
    std::wstring runtime(const std::string& behaviour, const jrekit::Layout& layout = {}) {
        // An empty bin means the kit directory was not found; the test goes on and then fails in
        // its own expectations.
        const std::wstring bin = jrekit::layOutRuntime(home_, layout);
        EXPECT_FALSE(bin.empty()) << "stand-in kit not found at " << narrow(jrekit::kitDirectory());
        EXPECT_TRUE(jrekit::setBehaviour(bin, behaviour));
        return bin;
    }

    // checkJavaExe on bin\java.exe; remembers the normalized path for clean-up.
    bool check(const std::wstring& bin, std::string& path, std::string& version, const char* minimum = "",
               const char* maximum = "", bool useCache = true, bool allowPrerelease = false) {
        path = narrow(bin) + "\\java.exe";
        // The lower-cased spelling is recorded before the call, so the cache key is cleaned up
        // even when checkJavaExe fails and leaves path unchanged.
        std::string normalized = narrow(bin) + "\\java.exe";
        for (char& c : normalized) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        touched_.insert(normalized);
        const bool ok = checkJavaExe(path, version, parseJavaVersion(minimum), parseJavaVersion(maximum),
                                     allowPrerelease, useCache);
        // checkJavaExe rewrites path to its normalized form (see the expectation in
        // VersionFromExecutionThenFromTheCache), which is recorded as well.
        touched_.insert(path);
        return ok;
    }

    std::wstring home_;
    std::filesystem::path root_;  // removed with everything below it
    std::set<std::string> touched_;
};

// Each "stderr=" line is one line the runtime's java.exe writes to standard error; the version is
// taken from the quoted text of the first line, here 17.0.15.
constexpr char kModernRuntime[] =
    "stderr=openjdk version \"17.0.15\" 2025-04-15\n"
    "stderr=OpenJDK Runtime Environment (build 17.0.15+6)\n";

TEST_F(JavaProbe, RuntimeBelowADirectoryWithBlanks) {
    // The runtime is laid out below directory names with blanks, so the command line that runs
    // java.exe has to cope with them.
    home_ += L"\\Program Files\\Java Runtime";
    std::filesystem::create_directories(home_);
    const std::wstring bin = runtime(kModernRuntime);
    std::string path, version;
    ASSERT_TRUE(check(bin, path, version, "11", "21"));
    EXPECT_EQ(version, "17.0.15");
}

TEST_F(JavaProbe, VersionFromExecutionThenFromTheCache) {
    const std::wstring bin = runtime(kModernRuntime);
    std::string path, version;
    LogWatch first;
    ASSERT_TRUE(check(bin, path, version, "11", "21"));
    EXPECT_EQ(version, "17.0.15");
    EXPECT_TRUE(first.has("got version from execution 17.0.15")) << first.text();
    EXPECT_TRUE(first.has("Java version: 17.0.15"));
    EXPECT_TRUE(first.has("checkJavaExe returning 1"));
    // jrekit::runs holds one line per execution of java.exe, so one line means the first check ran
    // the runtime exactly once, with -version.
    EXPECT_EQ(countLines(jrekit::runs(bin)), 1);
    EXPECT_NE(jrekit::runs(bin).find(" -version"), std::string::npos) << jrekit::runs(bin);

    // the normalized path is the lower-cased full path
    std::string expected = narrow(bin) + "\\java.exe";
    for (char& c : expected) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(path, expected);

    // The cache stores the version as text and the executable's last write time as 8 raw bytes of
    // its FILETIME; the check below compares those bytes with the file's own.
    const RegValue stored = readCacheValue(path, "Version");
    ASSERT_TRUE(stored.present);
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored.data, "17.0.15");
    const RegValue time = readCacheValue(path, "LastWriteTime");
    ASSERT_TRUE(time.present);
    EXPECT_EQ(time.type, static_cast<DWORD>(REG_BINARY));
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_EQ(time.data, std::string(reinterpret_cast<const char*>(&attributes.ftLastWriteTime), 8));

    LogWatch second;
    std::string again;
    ASSERT_TRUE(check(bin, path, again, "11", "21"));
    EXPECT_EQ(again, "17.0.15");
    EXPECT_TRUE(second.has("got version from registry 17.0.15")) << second.text();
    // The second check answered from the registry, so the run count stays at 1.
    EXPECT_EQ(countLines(jrekit::runs(bin)), 1) << "the cached version must not run the runtime";

    // bounds that exclude it reject it, from the cache as well
    EXPECT_FALSE(check(bin, path, again, "21", ""));
    EXPECT_EQ(again, "17.0.15");
}

TEST_F(JavaProbe, ChangedLastWriteTimeProbesAgain) {
    const std::wstring bin = runtime(kModernRuntime);
    std::string path, version;
    // The launcher's log says why a probe failed (a runtime that did not start, and its error).
    LogWatch log;
    ASSERT_TRUE(check(bin, path, version)) << log.text();
    ASSERT_TRUE(jrekit::setBehaviour(bin, "stderr=openjdk version \"21.0.2\" 2024-01-16\n"));
    {
        HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME later{};
        GetFileTime(file, nullptr, nullptr, &later);
        // Adding 1 to the high half moves the time by 2^32 × 100 ns, about 429.5 seconds, so the
        // cached LastWriteTime no longer matches and the cache entry is ignored.
        later.dwHighDateTime += 1;
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &later));
        CloseHandle(file);
    }
    ASSERT_TRUE(check(bin, path, version)) << log.text();
    EXPECT_EQ(version, "21.0.2");
    // Two runs in total: the first probe and the one forced by the changed time, whose result
    // 21.0.2 replaces the cached version.
    EXPECT_EQ(countLines(jrekit::runs(bin)), 2);
    EXPECT_EQ(readCacheValue(path, "Version").data, "21.0.2");
}

TEST_F(JavaProbe, WithoutTheCacheEveryCheckRuns) {
    const std::wstring bin = runtime(kModernRuntime);
    std::string path, version;
    // useCache false makes both checks run the runtime, giving two runs.
    ASSERT_TRUE(check(bin, path, version, "", "", false));
    ASSERT_TRUE(check(bin, path, version, "", "", false));
    EXPECT_EQ(countLines(jrekit::runs(bin)), 2);
}

class RejectedCacheText : public JavaProbe, public testing::WithParamInterface<const char*> {};

TEST_P(RejectedCacheText, IsNotUsedAndTheRuntimeRunsAgain) {
    const std::wstring bin = runtime(kModernRuntime);
    std::string path, version;
    ASSERT_TRUE(check(bin, path, version));
    uint64_t lastWrite = 0;
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes));
    // Builds the 64-bit time from the two FILETIME halves, the form writeVersionCache takes; with
    // the matching time only the cached text decides whether the entry is used.
    lastWrite = (static_cast<uint64_t>(attributes.ftLastWriteTime.dwHighDateTime) << 32) |
                attributes.ftLastWriteTime.dwLowDateTime;
    // Each parameter is a cached version text the check must not accept; "1.0.0" is also the text
    // a failed probe leaves (see NonzeroExitLeavesTheFailureVersion).
    writeVersionCache(path, lastWrite, GetParam());
    // Resets the run record so that the single run counted below is the probe made after the cache
    // was rejected.
    jrekit::clearRuns(bin);

    LogWatch log;
    ASSERT_TRUE(check(bin, path, version));
    EXPECT_EQ(version, "17.0.15");
    EXPECT_TRUE(log.has("got version from execution 17.0.15")) << log.text();
    EXPECT_EQ(countLines(jrekit::runs(bin)), 1);
    // The rejected text was replaced by the version the new run read.
    EXPECT_EQ(readCacheValue(path, "Version").data, "17.0.15");
}

INSTANTIATE_TEST_SUITE_P(Texts, RejectedCacheText, testing::Values("1.0.0", "1.7.", "1.6.", "1.5."));

// A cached "LastWriteTime" counts only when it is exactly the 8 bytes of the
// executable's time: shorter or longer values (even with those 8 bytes in front)
// make the runtime run again.
class CachedTimeLength : public JavaProbe, public testing::WithParamInterface<int> {};

TEST_P(CachedTimeLength, OtherThanEightBytesIsNoEntry) {
    const std::wstring bin = runtime(kModernRuntime);
    std::string path, version;
    ASSERT_TRUE(check(bin, path, version));
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes));
    std::string time(reinterpret_cast<const char*>(&attributes.ftLastWriteTime), 8);
    const int length = GetParam();
    // Shorter lengths cut the real time, longer ones keep its 8 bytes and pad with zeros: 16 gives
    // the time followed by 8 zero bytes.
    time.resize(static_cast<size_t>(length), '\0');
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, versionCacheKey(path).c_str(), 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "LastWriteTime", 0, REG_BINARY, reinterpret_cast<const BYTE*>(time.data()),
                             static_cast<DWORD>(time.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    jrekit::clearRuns(bin);

    LogWatch log;
    std::string again;
    ASSERT_TRUE(check(bin, path, again));
    EXPECT_EQ(again, "17.0.15");
    EXPECT_TRUE(log.has("got version from execution 17.0.15")) << log.text();
    EXPECT_EQ(countLines(jrekit::runs(bin)), 1);
    // the new probe wrote the entry anew, with the 8 bytes
    EXPECT_EQ(readCacheValue(path, "LastWriteTime").data,
              std::string(reinterpret_cast<const char*>(&attributes.ftLastWriteTime), 8));
}

INSTANTIATE_TEST_SUITE_P(Lengths, CachedTimeLength, testing::Values(0, 4, 7, 9, 16, 17, 64));

// The temporary file of a probe, as the log names it ("tempFile is %S").
std::string loggedTempFile(const std::string& log) {
    const std::string marker = "tempFile is ";
    // The last "tempFile is " line belongs to the most recent probe. If that line has no "\r\n"
    // after it, end is npos and substr takes the rest of the log.
    const size_t at = log.rfind(marker);
    if (at == std::string::npos) return {};
    const size_t end = log.find("\r\n", at);
    return log.substr(at + marker.size(), end - at - marker.size());
}

TEST_F(JavaProbe, ARuntimeThatCannotBeStartedIsRejectedWithoutTraces) {
    const std::wstring bin = runtime(kModernRuntime);
    // not an executable: the system refuses to start it
    ASSERT_TRUE(jrekit::writeText(bin + L"\\java.exe", "this is no program\r\n"));
    // version starts non-empty so the test shows that a failed check clears it.
    std::string path, version = "stale";
    LogWatch log;
    EXPECT_FALSE(check(bin, path, version));
    EXPECT_EQ(version, "");
    const std::string text = log.text();
    const std::string tempFile = loggedTempFile(text);
    ASSERT_FALSE(tempFile.empty()) << text;
    const size_t failure = text.find("Could not create process ");
    ASSERT_NE(failure, std::string::npos) << text;
    const std::string line = text.substr(failure, text.find("\r\n", failure) - failure);
    EXPECT_NE(line.find(" -version > " + tempFile + " (error "), std::string::npos) << line;
    // The logged error must be a real error code, not 0.
    EXPECT_EQ(line.find("(error 0)"), std::string::npos) << line;
    EXPECT_TRUE(log.has("couldn't get version")) << text;
    EXPECT_TRUE(log.has("checkJavaExe returning 0"));
    // No exit code is logged, because no process existed to exit.
    EXPECT_EQ(text.find("Exit Code"), std::string::npos) << text;
    // The temporary file the probe named in the log has been removed again.
    EXPECT_EQ(GetFileAttributesA(tempFile.c_str()), INVALID_FILE_ATTRIBUTES) << tempFile;
    EXPECT_FALSE(cacheKeyExists(path));
    // The run record stays empty, since the file never ran.
    EXPECT_EQ(jrekit::runs(bin), "");
}

TEST_F(JavaProbe, NonzeroExitLeavesTheFailureVersion) {
    const std::wstring bin = runtime("stderr=Error: could not open jvm.cfg\nexit=3\n");
    std::string path, version;
    LogWatch log;
    EXPECT_FALSE(check(bin, path, version));
    EXPECT_EQ(version, "");
    EXPECT_TRUE(log.has("Exit Code 3")) << log.text();
    EXPECT_TRUE(log.has("couldn't get version"));
    // A non-zero exit still writes a cache entry, with version 1.0.0.
    EXPECT_EQ(readCacheValue(path, "Version").data, "1.0.0");
    // the failure version is never taken from the cache: the next check runs again
    EXPECT_FALSE(check(bin, path, version));
    EXPECT_EQ(countLines(jrekit::runs(bin)), 2);
}

struct UnreadableCase {
    const char* name;
    const char* behaviour;
};

class UnreadableOutput : public JavaProbe, public testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableOutput, IsRejectedAndNothingIsCached) {
    const std::wstring bin = runtime(GetParam().behaviour);
    std::string path, version;
    // In each case the probe gets no version from the first line of standard error, so the check
    // fails, clears version and writes no cache key.
    EXPECT_FALSE(check(bin, path, version));
    EXPECT_EQ(version, "");
    EXPECT_FALSE(cacheKeyExists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnreadableOutput,
    testing::Values(UnreadableCase{"StandardOutputOnly", "stdout=openjdk version \"17.0.15\" 2025-04-15\n"},
                    UnreadableCase{"OtherFirstLine",
                                   "stderr=Picked up JAVA_TOOL_OPTIONS: -Xmx512m\n"
                                   "stderr=openjdk version \"17.0.15\" 2025-04-15\n"},
                    UnreadableCase{"NoClosingQuotationMark", "stderr=java version \"1.8.0_45\n"},
                    UnreadableCase{"NoOutput", "exit=0\n"}),
    [](const testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

struct GenerationCase {
    const char* name;
    const char* firstLine;
    const char* version;
    bool allowedWithin18To99;  // bounds 1.8 .. 99, prereleases not allowed
};

class RuntimeGenerations : public JavaProbe, public testing::WithParamInterface<GenerationCase> {};

TEST_P(RuntimeGenerations, VersionOfTheFirstLine) {
    // The version comes from the first stderr line only; the second line is there to show it is
    // ignored.
    const std::wstring bin = runtime(std::string("stderr=") + GetParam().firstLine + "\nstderr=second line\n");
    std::string path, version;
    // The bounds 1.8 to 99 accept every generation here; the early-access 23-ea fails only because
    // prerelease versions are not allowed, yet it is still reported and cached.
    EXPECT_EQ(check(bin, path, version, "1.8", "99"), GetParam().allowedWithin18To99);
    EXPECT_EQ(version, GetParam().version);
    EXPECT_EQ(readCacheValue(path, "Version").data, GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(
    FirstLines, RuntimeGenerations,
    testing::Values(GenerationCase{"Java8", "java version \"1.8.0_401\"", "1.8.0_401", true},
                    GenerationCase{"Java11", "openjdk version \"11.0.2\" 2019-01-15", "11.0.2", true},
                    GenerationCase{"Java21", "openjdk version \"21.0.2\" 2024-01-16", "21.0.2", true},
                    GenerationCase{"Java23EarlyAccess", "openjdk version \"23-ea\" 2024-09-17", "23-ea", false},
                    GenerationCase{"Java22", "java version \"22\" 2024-03-19", "22", true}),
    [](const testing::TestParamInfo<GenerationCase>& info) { return std::string(info.param.name); });

TEST_F(JavaProbe, GuiLauncherNeedsJavaw) {
    // With entry 107 set to "1" the check looks for javaw.exe in the same bin directory; the
    // layout below has none, so it fails while path already names javaw.exe.
    narrowConfig[107] = "1";
    jrekit::Layout noJavaw;
    noJavaw.javaw = false;
    const std::wstring bin = runtime(kModernRuntime, noJavaw);
    std::string path, version;
    EXPECT_FALSE(check(bin, path, version));
    EXPECT_EQ(path.substr(path.size() - 9), "javaw.exe");

    // After placeExecutables the same check succeeds and reports javaw.exe.
    ASSERT_TRUE(jrekit::placeExecutables(bin, true));
    ASSERT_TRUE(check(bin, path, version));
    EXPECT_EQ(path.substr(path.size() - 10), "\\javaw.exe");

    // With "5" the check goes back to java.exe.
    narrowConfig[107] = "5";
    ASSERT_TRUE(check(bin, path, version));
    EXPECT_EQ(path.substr(path.size() - 9), "\\java.exe");
}

TEST_F(JavaProbe, JdkRequiredWithoutToolsJarIsRejected) {
    // Entry 131 set to "1" makes locateJavaExe look in the jre subdirectory; without tools.jar it
    // fails but still returns that jre\bin\java.exe path.
    narrowConfig[131] = "1";
    jrekit::Layout jdkWithoutTools;
    jdkWithoutTools.jreSubdir = true;
    runtime(kModernRuntime, jdkWithoutTools);
    std::string exe;
    EXPECT_FALSE(locateJavaExe(narrow(home_), exe));
    EXPECT_EQ(exe, narrow(home_) + "\\jre\\bin\\java.exe");
}

TEST_F(JavaProbe, JdkLayoutFindsTheJreSubdirectory) {
    narrowConfig[131] = "1";
    jrekit::Layout jdk;
    jdk.jreSubdir = true;
    jdk.toolsJar = true;
    const std::wstring bin = runtime(kModernRuntime, jdk);
    std::string exe;
    ASSERT_TRUE(locateJavaExe(narrow(home_), exe));
    EXPECT_EQ(exe, narrow(home_) + "\\jre\\bin\\java.exe");

    // With entry 131 gone, a plain runtime home resolves to bin\java.exe; plainHome lies next to
    // home_ below root_ and is removed here as well.
    narrowConfig.erase(131);
    const std::wstring plainHome = home_ + L"2";
    ASSERT_FALSE(jrekit::layOutRuntime(plainHome, {}).empty());
    EXPECT_TRUE(locateJavaExe(narrow(plainHome), exe));
    EXPECT_EQ(exe, narrow(plainHome) + "\\bin\\java.exe");
    std::error_code ignored;
    std::filesystem::remove_all(plainHome, ignored);
}

TEST_F(JavaProbe, TwoSpellingsShareOneCacheEntry) {
    const std::wstring bin = runtime(kModernRuntime);
    // An upper-case spelling of the whole path; the call below normalizes it in place.
    std::string upper = narrow(bin) + "\\JAVA.EXE";
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    std::string version;
    std::string first = upper;
    ASSERT_TRUE(checkJavaExe(first, version, {}, {}, false, true));
    touched_.insert(first);
    // A second spelling through "..\bin" and a doubled backslash; it normalizes to the same path,
    // so it finds the first check's cache entry and the runtime runs only once.
    std::string second = narrow(bin) + "\\..\\bin\\\\java.exe";
    ASSERT_TRUE(checkJavaExe(second, version, {}, {}, false, true));
    EXPECT_EQ(first, second);
    EXPECT_EQ(countLines(jrekit::runs(bin)), 1);
}

TEST_F(JavaProbe, MissingExecutable) {
    // Nothing is laid out, so bin\java.exe does not exist and the check fails before any run.
    std::string path = narrow(home_) + "\\bin\\java.exe";
    std::string version = "stale";
    LogWatch log;
    EXPECT_FALSE(checkJavaExe(path, version, {}, {}, false, true));
    EXPECT_EQ(version, "");
    EXPECT_TRUE(log.has("file doesn't exist")) << log.text();
}

TEST_F(JavaProbe, LocatedRuntimeIsRecorded) {
    const std::string exe = narrow(home_) + "\\bin\\java.exe";
    EXPECT_EQ(recordLocatedJvm(exe), ERROR_SUCCESS);
    const std::string key = locatedJvmKey(exe);
    HKEY opened = nullptr;
    HKEY root = HKEY_LOCAL_MACHINE;
    // The test accepts the key under either root: if it is not found under HKEY_LOCAL_MACHINE it
    // must exist under HKEY_CURRENT_USER, and it is deleted where it was found.
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        root = HKEY_CURRENT_USER;
        ASSERT_EQ(RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
    }
    RegCloseKey(opened);
    EXPECT_EQ(RegDeleteTreeA(root, key.c_str()), ERROR_SUCCESS);
}

// The one test that waits out the 60-second limit.
TEST_F(JavaProbe, HangingRuntimeIsTerminatedAndNothingIsCached) {
    const std::wstring bin = runtime("stderr=openjdk version \"17.0.15\" 2025-04-15\nhang=1\n");
    std::string path, version;
    LogWatch log;
    // GetTickCount64 measures the wall-clock time of the whole check, which must include the wait
    // before termination.
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(check(bin, path, version));
    const ULONGLONG elapsed = GetTickCount64() - start;
    // At least 59 s (a little slack below 60 s) and under 90 s.
    EXPECT_GE(elapsed, 59000u);
    EXPECT_LT(elapsed, 90000u);
    // 259 is STILL_ACTIVE, the exit code reported for a process still running when the wait ended.
    EXPECT_TRUE(log.has("Exit Code 259")) << log.text();
    EXPECT_TRUE(log.has("Terminating process"));
    EXPECT_FALSE(cacheKeyExists(path));
}

}  // namespace
