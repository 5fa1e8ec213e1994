// The JRE search under Wine with the stand-in runtime of tests/jrekit: every
// route finds its runtime (location files, the entry types, the fallback pass,
// previous installations, the JavaSoft keys, located runtimes, the Java home
// variables), in the order the search takes them. A recording loader stands in
// for loading jvm.dll: it "loads" every runtime whose path has no "noload" in
// it, so the first runtime it is asked for is the one the search ended with.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "../jrekit/JreKit.h"
#include "overlay/Config.h"
#include "runtime/JreSearch.h"
#include "base/LauncherFlags.h"
#include "base/Log.h"
#include "base/Paths.h"

namespace {

// Registry paths the search reads; tests create values below them and clearRegistry removes them
// again.
constexpr char kInstallations[] = "SOFTWARE\\tarnwick-studio\\corvolane\\installations";
constexpr char kLocated[] = "SOFTWARE\\tarnwick-studio\\velto\\locatedjvms";
constexpr char kVersionCache[] = "SOFTWARE\\tarnwick-studio\\velto\\jvms";
constexpr char kJavaSoft[] = "SOFTWARE\\JavaSoft";
constexpr char kJdk[] = "SOFTWARE\\JavaSoft\\Java Development Kit";
constexpr char kJre[] = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
// Prefix of every directory and located-runtime key name a test creates, so deleteMarkedSubkeys
// removes only these and leaves other entries alone.
constexpr char kMarker[] = "cvl_search_";

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every java.exe path the search asked the loader for, in order; SetUp and some tests clear it
// before a search.
std::vector<std::string> loads;

HMODULE recordingLoader(const std::string& javaExe) {
    loads.push_back(javaExe);
    // Any non-null module counts as a loaded runtime, so the test executable's own handle serves;
    // a path containing "noload" returns nullptr and the search goes on.
    return javaExe.find("noload") == std::string::npos ? GetModuleHandleW(nullptr) : nullptr;
}

void setText(HKEY root, const std::string& key, const char* name, const std::string& value) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    // The length includes the terminating zero, as REG_SZ data expects.
    RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(opened);
}

void createKey(HKEY root, const std::string& key) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(opened);
}

// Deletes the subkeys of key whose names contain the test's marker.
void deleteMarkedSubkeys(HKEY root, const char* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) return;
    std::vector<std::string> marked;
    // Names are collected first and deleted afterwards, because deleting during enumeration would
    // shift the indexes. 256 bytes hold the longest registry key name (255 characters), and the
    // loop ends at the first failing call, normally ERROR_NO_MORE_ITEMS.
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (std::string(name, length).find(kMarker) != std::string::npos) marked.emplace_back(name, length);
    }
    for (const std::string& name : marked) RegDeleteTreeA(opened, name.c_str());
    RegCloseKey(opened);
}

class LogWatch {
public:
    LogWatch() : start_(read().size()) {}
    std::string text() const { return read().substr(start_); }
    bool has(const std::string& line) const { return text().find(line + "\r\n") != std::string::npos; }
    // Compares the first occurrence of each text; true only when both occur and first comes
    // earlier.
    bool hasBefore(const std::string& first, const std::string& second) const {
        const std::string t = text();
        const size_t a = t.find(first), b = t.find(second);
        return a != std::string::npos && b != std::string::npos && a < b;
    }

private:
    static std::string read() {
        const std::wstring path = logPathForUser();
        return path.empty() ? std::string() : jrekit::readText(path);
    }
    size_t start_;
};

struct Outcome {
    HMODULE jvm = nullptr;
    std::string exe;
    std::string version;
    int kind = -1;
    std::string text;
};

class JreSearch : public testing::Test {
protected:
    void SetUp() override {
        logMessage(L"jre search test");
        std::wstring temp(MAX_PATH + 1, L'\0');
        temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
        static int counter = 0;
        root_ = narrow(temp) + kMarker + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
        std::filesystem::create_directories(root_ + "\\app");
        // The configuration starts empty: 10003 points at the app directory where location files
        // are looked for, and 160 holds the application id under which previous installations are
        // looked up.
        narrowConfig.clear();
        narrowConfig[10003] = root_ + "\\app";
        narrowConfig[160] = "com.example.app";
        launcherTempDir.clear();
        isUninstaller = false;
        loads.clear();
        // Also clears entries a crashed earlier run may have left, so every test starts from the
        // same registry.
        clearRegistry();
    }

    void TearDown() override {
        clearRegistry();
        for (const char* name : {"VELTO_JAVA_HOME", "CORVOLANE_JAVA_HOME", "CVL_TEST_HOME"})
            SetEnvironmentVariableA(name, nullptr);
        // PATH is restored only when prependToPath saved it.
        if (!savedPath_.empty()) SetEnvironmentVariableA("PATH", savedPath_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        if (!relativeRoot_.empty()) std::filesystem::remove_all(relativeRoot_, ignored);
        narrowConfig.clear();
        launcherTempDir.clear();
        isUninstaller = false;
    }

    static void clearRegistry() {
        // The whole JavaSoft key goes, so only the keys a test writes can be found.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kJavaSoft);
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteTreeA(root, kInstallations);
            deleteMarkedSubkeys(root, kLocated);
        }
        deleteMarkedSubkeys(HKEY_CURRENT_USER, kVersionCache);
    }

    // A runtime home below the test's directory whose java.exe reports version.
    std::string runtime(const std::string& name, const std::string& version, const jrekit::Layout& layout = {},
                        const std::string& base = {}) {
        const std::string home = (base.empty() ? root_ : base) + "\\" + name;
        std::filesystem::create_directories(home);
        const std::wstring bin = jrekit::layOutRuntime(wide(home), layout);
        EXPECT_FALSE(bin.empty()) << "stand-in kit not found at " << narrow(jrekit::kitDirectory());
        // The home's java.exe writes an openjdk version line with the given version to standard
        // error.
        EXPECT_TRUE(jrekit::setBehaviour(bin, "stderr=openjdk version \"" + version + "\" 2024-01-16\n"));
        return home;
    }

    // The java.exe the search reports for a home (lower case, as normalized).
    static std::string exeOf(const std::string& home, const char* bin = "\\bin\\java.exe") {
        // Lower-cased because the search reports the normalized path.
        return lower(home + bin);
    }
    static int runsOf(const std::string& home, const char* bin = "\\bin") {
        const std::string runs = jrekit::runs(wide(home + bin));
        // Counts one run per line of the home's run record.
        return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
    }

    // A home relative to the launcher directory (the test executable's), removed afterwards.
    std::string relativeRuntime(const std::string& name, const std::string& version) {
        // The directory lies next to the test executable, and the returned path is relative to it,
        // e.g. cvl_search_4120\relR.
        const std::string dirName = kMarker + std::to_string(GetCurrentProcessId());
        relativeRoot_ = moduleDirectoryA() + dirName;
        runtime(name, version, {}, relativeRoot_);
        return dirName + "\\" + name;
    }

    void prependToPath(const std::string& dir) {
        // 32767 characters is the largest size of an environment variable.
        savedPath_.resize(32767);
        savedPath_.resize(GetEnvironmentVariableA("PATH", savedPath_.data(), 32767));
        SetEnvironmentVariableA("PATH", (dir + ";" + savedPath_).c_str());
    }

    void writeFile(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(jrekit::writeText(wide(path), text));
    }

    Outcome search() {
        Outcome o;
        // The recording loader replaces the real library load, so loads records each candidate the
        // search reached.
        o.jvm = searchForJvmWith(&recordingLoader, o.exe, o.version, o.kind, o.text);
        return o;
    }

    std::string root_;
    std::string relativeRoot_;
    std::string savedPath_;
};

TEST_F(JreSearch, PreferredLocationFileComesFirst) {
    const std::string preferred = runtime("preferred", "17.0.1");
    const std::string configured = runtime("configured", "17.0.2");
    narrowConfig[128] = "R" + configured + ";";
    // Only the first line of pref_jre.cfg names the runtime; the second is ignored.
    writeFile(root_ + "\\app\\.corvolane\\pref_jre.cfg", preferred + "\r\nC:\\ignored\r\n");
    LogWatch log;
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr);
    EXPECT_EQ(loads, std::vector<std::string>{exeOf(preferred)});
    EXPECT_EQ(o.kind, kJvmSourceLocation);
    EXPECT_EQ(o.text, preferred);
    EXPECT_EQ(o.version, "17.0.1");
    EXPECT_TRUE(log.has("Has preferred location " + preferred)) << log.text();
    EXPECT_TRUE(log.has("Using preferred location"));
    // The preferred location ends the search before the configured sequence in entry 128 is read.
    EXPECT_EQ(runsOf(configured), 0) << "the search sequence is not consulted";
}

TEST_F(JreSearch, InstallerLocationFileInTheLauncherTemporaryDirectory) {
    const std::string installed = runtime("installed", "11.0.2");
    launcherTempDir = root_ + "\\launchertemp";
    // The installer's location file is read from launcherTempDir.
    writeFile(launcherTempDir + "\\inst_jre.cfg", installed + "\n");
    LogWatch log;
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr);
    EXPECT_EQ(o.exe, exeOf(installed));
    EXPECT_EQ(o.kind, kJvmSourceLocation);
    EXPECT_EQ(o.text, installed);
    EXPECT_TRUE(log.has("Has installer location " + installed)) << log.text();
    EXPECT_TRUE(log.has("Using preferred location"));

    // the uninstaller has no such file of its own
    isUninstaller = true;
    loads.clear();
    EXPECT_EQ(search().jvm, nullptr);
    EXPECT_TRUE(loads.empty());
}

TEST_F(JreSearch, InstallerLocationFileOfTheApplicationAfterTheSequence) {
    const std::string installed = runtime("installed", "11.0.2");
    const std::string old = runtime("old", "1.6.0_45");
    // Minimum 1.8 rejects the 1.6 runtime of the A entry; only after the sequence fails is the
    // application's inst_jre.cfg tried.
    narrowConfig[126] = "1.8";
    narrowConfig[128] = "A" + old + ";";
    writeFile(root_ + "\\app\\.corvolane\\inst_jre.cfg", installed);
    LogWatch log;
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr);
    EXPECT_EQ(o.exe, exeOf(installed));
    EXPECT_EQ(o.kind, kJvmSourceLocation);
    EXPECT_TRUE(log.hasBefore("Testing location " + old + " (type A)", "Has installer location " + installed))
        << log.text();
    EXPECT_TRUE(log.has("Using installer location"));
}

struct EntryCase {
    const char* name;
    char type;
    int kind;
};
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

class SearchEntryType : public JreSearch, public testing::WithParamInterface<EntryCase> {};

TEST_P(SearchEntryType, FindsItsRuntime) {
    const std::string home = runtime("rt", "17.0.3");
    const EntryCase c = GetParam();
    std::string entry(1, c.type);
    std::string text;
    switch (c.type) {
    case 'A':
    case 'B':
    case 'R':
        // through an expanded variable
        SetEnvironmentVariableA("CVL_TEST_HOME", home.c_str());
        entry += "${CVL_TEST_HOME}";
        text = home;
        break;
    case 'E':
        SetEnvironmentVariableA("CVL_TEST_HOME", home.c_str());
        entry += "CVL_TEST_HOME";
        text = "CVL_TEST_HOME";
        break;
    case 'S':
        // For S the entry text is ignored and java.exe is found through PATH.
        prependToPath(home + "\\bin");
        entry += "ignored";
        text = "ignored";
        break;
    case 'Y':
        // For Y the entry text is ignored and the runtime comes from the JavaSoft key, so the
        // reported text stays empty.
        setText(HKEY_LOCAL_MACHINE, std::string(kJre) + "\\17", "JavaHome", home);
        entry += "ignored";
        break;
    }
    // The leading Q entry has an unknown type: it is logged and skipped before the tested entry.
    narrowConfig[128] = "Qnothing;" + entry + ";";
    LogWatch log;
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr) << log.text();
    EXPECT_EQ(loads, std::vector<std::string>{exeOf(home)});
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.text, text);
    EXPECT_EQ(o.version, "17.0.3");
    EXPECT_TRUE(log.has("Testing location nothing (type Q)")) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Types, SearchEntryType,
                         testing::Values(EntryCase{"A", 'A', kJvmSourceLocation},
                                         EntryCase{"B", 'B', kJvmSourceLocation},
                                         EntryCase{"R", 'R', kJvmSourceLocation},
                                         EntryCase{"E", 'E', kJvmSourceEnvironment},
                                         EntryCase{"S", 'S', kJvmSourceSearchPath},
                                         EntryCase{"Y", 'Y', kJvmSourceRegistry}),
                         [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST_F(JreSearch, UnknownAndLowerCaseTypesAreSkipped) {
    const std::string home = runtime("rt", "17.0.3");
    // Q, lower-case a and lower-case b are all skipped, so the runtime is never run.
    narrowConfig[128] = "Q" + home + ";a" + home + ";b" + home + ";";
    LogWatch log;
    EXPECT_EQ(search().jvm, nullptr);
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(log.has("Testing location " + home + " (type a)")) << log.text();
    EXPECT_EQ(runsOf(home), 0);
    EXPECT_TRUE(log.has("Search sequence finished"));
}

TEST_F(JreSearch, FallbackAcceptsRelativeAOrRAndAnyBWhateverTheirVersion) {
    // Minimum 21 rejects all three version-11 runtimes in the main pass, so only the fallback pass
    // can find one.
    narrowConfig[126] = "21";
    const std::string absoluteA = runtime("absA", "11");
    const std::string relativeR = relativeRuntime("relR", "11");
    const std::string absoluteB = runtime("absB", "11");
    narrowConfig[128] = "A" + absoluteA + ";R" + relativeR + ";B" + absoluteB + ";";
    LogWatch log;
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr) << log.text();
    // the absolute A entry is skipped; the relative R entry is taken as written
    EXPECT_EQ(loads, std::vector<std::string>{exeOf(relativeRoot_ + "\\relR")});
    EXPECT_EQ(o.kind, kJvmSourceLocation);
    EXPECT_EQ(o.text, relativeR);
    // A fallback hit reports no version.
    EXPECT_EQ(o.version, "");
    EXPECT_FALSE(log.has("Testing relative location " + absoluteA)) << log.text();
    EXPECT_TRUE(log.has("Testing relative location " + relativeR));
    EXPECT_TRUE(log.has(exeOf(relativeRoot_ + "\\relR") + " exists"));

    // an absolute B entry is tried there as well
    std::filesystem::remove_all(relativeRoot_);
    loads.clear();
    const Outcome b = search();
    ASSERT_NE(b.jvm, nullptr);
    EXPECT_EQ(loads, std::vector<std::string>{exeOf(absoluteB)});
    EXPECT_EQ(b.text, absoluteB);
}

// In the fallback pass the ${...} text is used as written, so it names no existing directory and
// nothing is loaded.
TEST_F(JreSearch, FallbackTakesTheLocationUnexpanded) {
    narrowConfig[126] = "21";
    const std::string home = runtime("rt", "11");
    SetEnvironmentVariableA("CVL_TEST_HOME", home.c_str());
    narrowConfig[128] = "B${CVL_TEST_HOME};";
    LogWatch log;
    EXPECT_EQ(search().jvm, nullptr);
    EXPECT_TRUE(log.has("Testing relative location ${CVL_TEST_HOME}")) << log.text();
    EXPECT_TRUE(loads.empty());
}

struct InstallationCase {
    const char* name;
    HKEY root;
    const char* line;
};
void PrintTo(const InstallationCase& c, std::ostream* out) { *out << c.name; }

class PreviousInstallation : public JreSearch, public testing::WithParamInterface<InstallationCase> {};

TEST_P(PreviousInstallation, FindsTheRuntimeInItsJreDirectory) {
    const std::string first = root_ + "\\first";  // no runtime
    std::filesystem::create_directories(first);
    const std::string wrong = root_ + "\\wrong";
    runtime("jre", "1.7.0_80", {}, wrong);
    const std::string second = root_ + "\\second";
    const std::string home = runtime("jre", "17.0.4", {}, second);
    narrowConfig[126] = "1.8";
    // One value holds the installation directories separated by ';'; each is checked through its
    // jre subdirectory, in order.
    setText(GetParam().root, kInstallations, "com.example.app", first + ";" + wrong + ";" + second);
    LogWatch log;
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr) << log.text();
    EXPECT_EQ(o.exe, exeOf(home));
    EXPECT_EQ(o.kind, kJvmSourceRegistry);
    // A previous installation reports empty text.
    EXPECT_EQ(o.text, "");
    EXPECT_TRUE(log.has("found installations: " + first + ";" + wrong + ";" + second));
    EXPECT_TRUE(log.has("java version did not match in " + wrong + "\\jre"));
    EXPECT_TRUE(log.has(std::string(GetParam().line) + " " + exeOf(home))) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Roots, PreviousInstallation,
    testing::Values(InstallationCase{"PerUser", HKEY_CURRENT_USER, "found JRE from previous installation (user)"},
                    InstallationCase{"PerMachine", HKEY_LOCAL_MACHINE,
                                     "found JRE from previous installation (machine)"}),
    [](const testing::TestParamInfo<InstallationCase>& info) { return std::string(info.param.name); });

TEST_F(JreSearch, PreviousInstallationNeedsAnApplicationId) {
    // Without entry 160 the lookup is made with an empty id and finds nothing, although a value
    // with an empty name exists.
    narrowConfig.erase(160);
    const std::string home = runtime("jre", "17", {}, root_ + "\\inst");
    setText(HKEY_CURRENT_USER, kInstallations, "", root_ + "\\inst");
    LogWatch log;
    EXPECT_EQ(search().jvm, nullptr);
    EXPECT_TRUE(log.has("checking app id  (0, FFFFFFFF80000001)")) << log.text();
    EXPECT_TRUE(log.has("checking app id  (256, FFFFFFFF80000001)"));
}

struct JavaSoftCase {
    const char* name;
    const char* minimum;
    std::vector<const char*> versions;  // subkeys, each with its own runtime
    const char* expected;
};
void PrintTo(const JavaSoftCase& c, std::ostream* out) { *out << c.name; }

class JavaSoftSubkeys : public JreSearch, public testing::WithParamInterface<JavaSoftCase> {};

TEST_P(JavaSoftSubkeys, AreTriedInDescendingTextOrder) {
    narrowConfig[126] = GetParam().minimum;
    narrowConfig[128] = "Y;";
    for (const char* version : GetParam().versions) {
        // Each subkey name gets its own home, v<name>, whose runtime reports <name>.0.1.
        const std::string home = runtime(std::string("v") + version, std::string(version) + ".0.1");
        setText(HKEY_LOCAL_MACHINE, std::string(kJre) + "\\" + version, "JavaHome", home);
    }
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr);
    // Subkeys are compared as text, highest first: "9" sorts above "11" and "1.8.0_202" above
    // "1.8". With minimum 10, 9.0.1 is rejected and 11 is taken.
    EXPECT_EQ(loads, std::vector<std::string>{exeOf(root_ + "\\v" + GetParam().expected)});
}

INSTANTIATE_TEST_SUITE_P(Orders, JavaSoftSubkeys,
                         testing::Values(JavaSoftCase{"NineBeforeEleven", "", {"11", "9"}, "9"},
                                         JavaSoftCase{"UpdateBeforeFamily", "1.8", {"1.8", "1.8.0_202"},
                                                      "1.8.0_202"},
                                         JavaSoftCase{"BoundsFilterTheKeys", "10", {"11", "9"}, "11"}),
                         [](const testing::TestParamInfo<JavaSoftCase>& info) { return std::string(info.param.name); });

TEST_F(JreSearch, CurrentVersionIsTriedBeforeTheSubkeys) {
    narrowConfig[128] = "Y;";
    const std::string eleven = runtime("v11", "11.0.2");
    const std::string nine = runtime("v9", "9.0.4");
    setText(HKEY_LOCAL_MACHINE, std::string(kJre) + "\\11", "JavaHome", eleven);
    setText(HKEY_LOCAL_MACHINE, std::string(kJre) + "\\9", "JavaHome", nine);
    // CurrentVersion names the subkey tried first, so the 9 runtime is never run.
    setText(HKEY_LOCAL_MACHINE, kJre, "CurrentVersion", "11");
    LogWatch log;
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr);
    EXPECT_EQ(o.exe, exeOf(eleven));
    EXPECT_EQ(runsOf(nine), 0);
    EXPECT_TRUE(log.has("found sun " + exeOf(eleven) + " 11.0.2")) << log.text();
}

TEST_F(JreSearch, NewerDevelopmentKitCurrentVersionWins) {
    narrowConfig[128] = "Y;";
    const std::string jre = runtime("jre8", "1.8.0_202");
    jrekit::Layout jdkLayout;
    jdkLayout.jreSubdir = true;
    const std::string jdk = runtime("jdk11", "11.0.2", jdkLayout);
    setText(HKEY_LOCAL_MACHINE, std::string(kJre) + "\\1.8", "JavaHome", jre);
    setText(HKEY_LOCAL_MACHINE, kJre, "CurrentVersion", "1.8");
    setText(HKEY_LOCAL_MACHINE, std::string(kJdk) + "\\11", "JavaHome", jdk);
    setText(HKEY_LOCAL_MACHINE, kJdk, "CurrentVersion", "11");
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr);
    // The JDK's CurrentVersion 11 is newer than the JRE's 1.8, so the JDK wins, through its
    // jre\bin directory.
    EXPECT_EQ(o.exe, exeOf(jdk, "\\jre\\bin\\java.exe"));
}

TEST_F(JreSearch, JdkRequiredNeverReadsTheRuntimeEnvironmentKey) {
    narrowConfig[128] = "Y;";
    // Entry 131 set to "1" requires a JDK; the JRE key is never read.
    narrowConfig[131] = "1";
    const std::string jre = runtime("jre", "17.0.5");
    setText(HKEY_LOCAL_MACHINE, std::string(kJre) + "\\17", "JavaHome", jre);
    setText(HKEY_LOCAL_MACHINE, kJre, "CurrentVersion", "17");
    // a JDK without lib\tools.jar: rejected before its java.exe is ever run
    jrekit::Layout noTools;
    noTools.jreSubdir = true;
    const std::string jdk = runtime("jdk", "17.0.6", noTools);
    setText(HKEY_LOCAL_MACHINE, std::string(kJdk) + "\\17", "JavaHome", jdk);
    setText(HKEY_LOCAL_MACHINE, kJdk, "CurrentVersion", "17");
    EXPECT_EQ(search().jvm, nullptr);
    EXPECT_EQ(runsOf(jre), 0);
    EXPECT_EQ(runsOf(jdk), 0);
    EXPECT_EQ(runsOf(jdk, "\\jre\\bin"), 0);

    // with lib\tools.jar the JDK is taken, through its jre directory
    writeFile(jdk + "\\lib\\tools.jar", "PK\x05\x06" + std::string(18, '\0'));
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr);
    EXPECT_EQ(o.exe, exeOf(jdk, "\\jre\\bin\\java.exe"));
    EXPECT_EQ(runsOf(jre), 0);
}

TEST_F(JreSearch, JdkRequiredWithoutToolsJarIsRejectedBeforeAnyRun) {
    narrowConfig[131] = "1";
    jrekit::Layout noTools;
    noTools.jreSubdir = true;
    const std::string jdk = runtime("jdk", "17.0.6", noTools);
    std::string exe, version = "stale";
    LogWatch log;
    // checkJavaHome still returns the jre\bin path it rejected and runs nothing; checkJavaExe is
    // not even logged.
    EXPECT_FALSE(checkJavaHome(jdk, exe, version, {}, {}, false));
    EXPECT_EQ(exe, exeOf(jdk, "\\jre\\bin\\java.exe"));
    EXPECT_EQ(runsOf(jdk), 0);
    EXPECT_EQ(runsOf(jdk, "\\jre\\bin"), 0);
    EXPECT_EQ(log.text().find("checkJavaExe"), std::string::npos) << log.text();
}

struct LocatedCase {
    const char* name;
    const char* userVersion;
    const char* machineVersion;
    bool userWins;
};
void PrintTo(const LocatedCase& c, std::ostream* out) { *out << c.name; }

class LocatedRuntimes : public JreSearch, public testing::WithParamInterface<LocatedCase> {};

TEST_P(LocatedRuntimes, PerUserWinsOnlyWhenNewer) {
    narrowConfig[128] = "Y;";
    const std::string user = runtime(std::string(kMarker) + "user", GetParam().userVersion);
    const std::string machine = runtime(std::string(kMarker) + "machine", GetParam().machineVersion);
    auto keyOf = [](const std::string& home) {
        // The located key name is the whole java.exe path with '/' in place of '\', so it forms
        // one subkey below kLocated.
        std::string name = std::string(kLocated) + "\\" + home + "\\bin\\java.exe";
        std::replace(name.begin() + static_cast<std::ptrdiff_t>(strlen(kLocated)) + 1, name.end(), '\\', '/');
        return name;
    };
    createKey(HKEY_CURRENT_USER, keyOf(user));
    createKey(HKEY_LOCAL_MACHINE, keyOf(machine));
    LogWatch log;
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr) << log.text();
    // With equal versions the machine-wide entry wins; the per-user one only when newer.
    const std::string winner = GetParam().userWins ? user : machine;
    EXPECT_EQ(o.exe, exeOf(winner));
    EXPECT_EQ(o.kind, kJvmSourceRegistry);
    EXPECT_TRUE(log.has("found located " + exeOf(winner) + " " + o.version)) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Versions, LocatedRuntimes,
                         testing::Values(LocatedCase{"Equal", "17.0.1", "17.0.1", false},
                                         LocatedCase{"UserNewer", "21.0.1", "17.0.1", true},
                                         LocatedCase{"UserOlder", "11.0.1", "17.0.1", false}),
                         [](const testing::TestParamInfo<LocatedCase>& info) { return std::string(info.param.name); });

TEST_F(JreSearch, LocatedRuntimeBeatsAnEqualJavaSoftOne) {
    narrowConfig[128] = "Y;";
    const std::string sun = runtime("sun", "17.0.1");
    const std::string located = runtime(std::string(kMarker) + "located", "17.0.1");
    setText(HKEY_LOCAL_MACHINE, std::string(kJre) + "\\17", "JavaHome", sun);
    // The home part of the path still has backslashes; the replace below turns them into '/' as in
    // keyOf.
    std::string key = std::string(kLocated) + "\\" + located + "/bin/java.exe";
    std::replace(key.begin() + static_cast<std::ptrdiff_t>(strlen(kLocated)) + 1, key.end(), '\\', '/');
    createKey(HKEY_CURRENT_USER, key);
    const Outcome o = search();
    ASSERT_NE(o.jvm, nullptr);
    // An equal version found among the located runtimes wins over the JavaSoft one.
    EXPECT_EQ(o.exe, exeOf(located));

    // only the launcher's own runtimes: the JavaSoft keys are not read and
    // runtimes outside a cvl_jres directory do not count
    narrowConfig[165] = "1";
    jrekit::clearRuns(wide(sun + "\\bin"));
    loads.clear();
    EXPECT_EQ(search().jvm, nullptr);
    EXPECT_EQ(runsOf(sun), 0);
}

TEST_F(JreSearch, JavaHomeVariablesComeLastWithForwardSlashes) {
    const std::string velto = runtime("velto", "17.0.7");
    const std::string corvolane = runtime("corvolane", "17.0.8");
    std::string forward = velto;
    // Forward slashes in the variable's value are accepted.
    std::replace(forward.begin(), forward.end(), '\\', '/');
    SetEnvironmentVariableA("VELTO_JAVA_HOME", forward.c_str());
    SetEnvironmentVariableA("CORVOLANE_JAVA_HOME", corvolane.c_str());
    LogWatch log;
    Outcome o = search();
    ASSERT_NE(o.jvm, nullptr) << log.text();
    EXPECT_EQ(loads, std::vector<std::string>{exeOf(velto)});
    EXPECT_EQ(o.kind, kJvmSourceEnvironment);
    EXPECT_EQ(o.text, "VELTO_JAVA_HOME");
    // The Java home variables are tried only after the search sequence finished.
    EXPECT_TRUE(log.hasBefore("Search sequence finished", "checkJavaExe (" + velto)) << log.text();

    // An empty value skips VELTO_JAVA_HOME, so CORVOLANE_JAVA_HOME is tried next.
    SetEnvironmentVariableA("VELTO_JAVA_HOME", "");
    loads.clear();
    o = search();
    EXPECT_EQ(loads, std::vector<std::string>{exeOf(corvolane)});
    EXPECT_EQ(o.text, "CORVOLANE_JAVA_HOME");

    // anything the sequence finds comes first
    const std::string configured = runtime("configured", "17.0.9");
    // A sequence entry wins over the variables; this entry has no trailing ';' and is still found.
    narrowConfig[128] = "R" + configured;
    loads.clear();
    o = search();
    EXPECT_EQ(loads, std::vector<std::string>{exeOf(configured)});
}

TEST_F(JreSearch, RuntimeWhoseLibraryDoesNotLoadLeavesItsSourceKind) {
    const std::string broken = runtime("noload", "17.0.1");
    narrowConfig[128] = "R" + broken + ";";
    // The variable names a missing directory, so nothing is loaded from it.
    SetEnvironmentVariableA("VELTO_JAVA_HOME", (root_ + "\\missing").c_str());
    LogWatch log;
    Outcome o = search();
    EXPECT_EQ(o.jvm, nullptr);
    // tried in the main pass only: an absolute R entry has no fallback
    EXPECT_EQ(loads, std::vector<std::string>{exeOf(broken)});
    // The failed load still leaves kind and text of the last candidate it tried.
    EXPECT_EQ(o.kind, kJvmSourceLocation);
    EXPECT_EQ(o.text, broken);

    // a later candidate that loads ends the search
    const std::string good = runtime("good", "17.0.2");
    SetEnvironmentVariableA("CORVOLANE_JAVA_HOME", good.c_str());
    loads.clear();
    o = search();
    ASSERT_NE(o.jvm, nullptr);
    EXPECT_EQ(o.kind, kJvmSourceEnvironment);
    EXPECT_EQ(o.text, "CORVOLANE_JAVA_HOME");
    EXPECT_EQ(o.exe, exeOf(good));
}

TEST_F(JreSearch, NothingFoundReportsSourceKindNone) {
    // A missing directory and an unset variable: nothing is loaded, kind is none and the text is
    // empty.
    narrowConfig[128] = "R" + root_ + "\\nothing;EUNSET_CVL_VARIABLE;";
    LogWatch log;
    const Outcome o = search();
    EXPECT_EQ(o.jvm, nullptr);
    EXPECT_EQ(o.kind, kJvmSourceNone);
    EXPECT_EQ(o.text, "");
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(log.has("Searching for a JVM"));
    // No bounds are configured, so both are logged empty.
    EXPECT_TRUE(log.has("MinVersion: , MaxVersion: "));
}

}  // namespace
