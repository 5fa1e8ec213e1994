// Variable expansion against the real process environment and launcher state.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Expand.h"
#include "base/Format.h"
#include "runtime/JvmState.h"
#include "base/Paths.h"

namespace {

// The first call returns the size including the NUL, or 0 when the variable does not exist. The
// second call returns the length without the NUL, so the resize trims it.
std::optional<std::wstring> getVariable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// Sets variables for one test and puts the old values back afterwards.
class ExpandWinTest : public ::testing::Test {
protected:
    void setVariable(const wchar_t* name, const wchar_t* value) {
        // The old value is saved on every call. Repeated sets of one name push several entries.
        saved_.emplace_back(name, getVariable(name));
        ASSERT_TRUE(SetEnvironmentVariableW(name, value));
    }
    void TearDown() override {
        // Restoring in reverse order leaves each variable with the first value saved, which is its
        // value from before the test. A nullopt value deletes the variable again.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
        // These launcher globals are cleared so that later tests see them as unknown.
        jvmHome.clear();
        launcherTempDir.clear();
    }

    static std::wstring W(std::wstring text, bool ansiPaths = false) {
        expandVariablesW(text, ansiPaths);
        return text;
    }
    static std::string A(std::string text) {
        expandVariablesA(text);
        return text;
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

// True when the block of the process spells the variable exactly so.
bool blockSpells(const std::wstring& entryPrefix) {
    wchar_t* block = GetEnvironmentStringsW();
    bool found = false;
    // Walks the double-NUL-terminated block and compares each "name=value" entry case-sensitively.
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1)
        if (std::wstring(e).rfind(entryPrefix, 0) == 0) found = true;
    FreeEnvironmentStringsW(block);
    return found;
}

TEST_F(ExpandWinTest, VariableNamedPathIsReachedAsPathAndPATHButNotPath) {
    setVariable(L"PATH", nullptr);
    setVariable(L"Path", L"C:\\bin");
    ASSERT_TRUE(blockSpells(L"Path=C:\\bin"));
    // Path and PATH both reach the variable, while ${path} is left as written.
    EXPECT_EQ(W(L"${Path}|${PATH}|${path}"), L"C:\\bin|C:\\bin|${path}");
    EXPECT_EQ(A("${Path}|${PATH}|${path}"), "C:\\bin|C:\\bin|${path}");
}

TEST_F(ExpandWinTest, EnvironmentIsReadAfreshAtEachCall) {
    setVariable(L"CVL_FRESH", L"one");
    EXPECT_EQ(W(L"${CVL_FRESH}"), L"one");
    EXPECT_EQ(A("${CVL_FRESH}"), "one");
    setVariable(L"CVL_FRESH", L"two");
    EXPECT_EQ(W(L"${CVL_FRESH}"), L"two");
    EXPECT_EQ(A("${CVL_FRESH}"), "two");
    setVariable(L"CVL_FRESH", nullptr);
    // Once the variable is removed, the reference stays literal.
    EXPECT_EQ(W(L"${CVL_FRESH}"), L"${CVL_FRESH}");
}

TEST_F(ExpandWinTest, SelfReferentialVariableExpandsOnce) {
    setVariable(L"CVL_LOOP", L"${CVL_LOOP}${CVL_LOOP}");
    // The value is not expanded again, so no loop occurs.
    EXPECT_EQ(W(L"${CVL_LOOP}"), L"${CVL_LOOP}${CVL_LOOP}");
    EXPECT_EQ(A("${CVL_LOOP}"), "${CVL_LOOP}${CVL_LOOP}");
}

TEST_F(ExpandWinTest, TextGrowsUpToTheCapacityOfItsCaller) {
    const std::wstring big(3000, L'x');
    setVariable(L"CVL_BIG", big.c_str());
    // 6000 characters by default: two values of 3000 leave no room for the NUL.
    EXPECT_EQ(W(L"${CVL_BIG}${CVL_BIG}"), big + L"${CVL_BIG}");
    EXPECT_EQ(A("${CVL_BIG}${CVL_BIG}"), narrowBytes(big) + "${CVL_BIG}");
    std::wstring line = L"${CVL_BIG}${CVL_BIG}";
    expandVariablesW(line, true, kExpandCapacityVmOptionsLine);
    // A VM options line has capacity for both values.
    EXPECT_EQ(line, big + big);
    std::string text = "${CVL_BIG}";
    expandVariablesA(text, kExpandCapacityArguments);
    // The argument capacity cannot take even one 3000-character value, so the text is unchanged.
    EXPECT_EQ(text, "${CVL_BIG}");
}

TEST_F(ExpandWinTest, LauncherValuesInEachForm) {
    jvmHome = "C:\\jre\\bin\\..";
    launcherTempDir = "C:\\Temp\\vto1.tmp_dir5";
    const std::wstring text =
        L"${VELTO_EXEDIR}|${launcher:sys.tempDir}|%VELTO_JVM_HOME%|${launcher:sys.launcherTempDirectory}";
    // Without ansiPaths the UTF-16 directories are used. With ansiPaths the 8-bit forms are
    // widened. The %...% syntax works too.
    EXPECT_EQ(W(text), moduleDirectoryW() + L"|" + tempBaseDirectoryW(true) +
                           L"|C:\\jre\\bin\\..|C:\\Temp\\vto1.tmp_dir5");
    EXPECT_EQ(W(text, true), widenBytes(moduleDirectoryA()) + L"|" + widenBytes(tempBaseDirectory()) +
                                 L"|C:\\jre\\bin\\..|C:\\Temp\\vto1.tmp_dir5");
    EXPECT_EQ(A(narrowBytes(text)),
              moduleDirectoryA() + "|" + tempBaseDirectory() + "|C:\\jre\\bin\\..|C:\\Temp\\vto1.tmp_dir5");
}

TEST_F(ExpandWinTest, ValuesNotYetKnownExpandToNothing) {
    // Launcher values that are not set yet expand to empty text in both syntaxes and both
    // character widths.
    EXPECT_EQ(W(L"[${VELTO_JVM_HOME}${CORVOLANE_TEMPDIR}${launcher:sys.jvmHome}]"), L"[]");
    EXPECT_EQ(A("[%CORVOLANE_JVM_HOME%%VELTO_TEMPDIR%]"), "[]");
}

}  // namespace
