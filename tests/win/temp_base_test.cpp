// The search for the temporary base: which candidates are tried, in which
// order and with which settings, watched through the search's probe; the
// environment of the test process names the candidates that come from it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/Config.h"
#include "base/Log.h"
#include "base/Paths.h"

namespace {

template <typename S>
struct Call {
    S dir;
    bool create;
    bool ansiClean;
    bool operator==(const Call&) const = default;
};

template <typename S>
void PrintTo(const Call<S>& c, std::ostream* os) {
    *os << "{" << std::string(c.dir.begin(), c.dir.end()) << ", create " << c.create << ", ansiClean "
        << c.ansiClean << "}";
}

// What the probe was asked, and which call (counting from 1) it accepts.
std::vector<Call<std::string>> callsA;
std::vector<Call<std::wstring>> callsW;
size_t acceptCall = 0;

bool recordA(const std::string& dir, bool create, bool ansiClean) {
    callsA.push_back({dir, create, ansiClean});
    return callsA.size() == acceptCall;
}
bool recordW(const std::wstring& dir, bool create, bool ansiClean) {
    callsW.push_back({dir, create, ansiClean});
    return callsW.size() == acceptCall;
}

std::string windowsDirectory() {
    char dir[MAX_PATH];
    const UINT n = GetWindowsDirectoryA(dir, MAX_PATH);
    return std::string(dir, n);
}

// The process's own TMP, which gtest's death tests need for their output.
const std::string originalTmp = [] {
    char value[MAX_PATH] = "";
    GetEnvironmentVariableA("TMP", value, MAX_PATH);
    return std::string(value);
}();

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class TempBaseSearch : public ::testing::Test {
protected:
    void SetUp() override {
        logMessage(L"temp base test");  // the log takes its own base before the probe is replaced
        callsA.clear();
        callsW.clear();
        acceptCall = 0;
        tempNotAnsiClean = false;
        manualTempDir.reset();
        tempBaseProbeA = recordA;
        tempBaseProbeW = recordW;
        // GetTempPath takes TMP first and adds a separator.
        SetEnvironmentVariableA("TMP", "C:\\cvl\\tmpvar");
        SetEnvironmentVariableA("USERPROFILE", "C:\\cvl\\profile");
        SetEnvironmentVariableA("HOMEDRIVE", "D:");
        SetEnvironmentVariableA("HOMEPATH", "\\cvl\\home");
    }
    void TearDown() override {
        tempBaseProbeA = isUsableTempBase;
        tempBaseProbeW = isUsableTempBase;
        tempNotAnsiClean = false;
    }

    // The eleven candidates of the search with this environment.
    static std::vector<Call<std::string>> allCandidates() {
        const std::string windows = windowsDirectory();
        return {
            {"C:\\cvl\\tmpvar\\", true, true},
            {"C:\\cvl\\profile\\AppData\\Local\\Temp", false, true},
            {"D:\\cvl\\home", false, true},
            {windows + "\\temp", false, false},
            {"c:\\temp", false, false},
            {"c:\\tmp", false, false},
            {windows, false, false},
            {"c:\\tmp", true, false},
            // second pass: the base will not be ANSI-clean
            {"C:\\cvl\\tmpvar\\", true, false},
            {"C:\\cvl\\profile\\AppData\\Local\\Temp", false, false},
            {"D:\\cvl\\home", false, false},
        };
    }
    static std::vector<Call<std::wstring>> widened(const std::vector<Call<std::string>>& calls) {
        std::vector<Call<std::wstring>> out;
        for (const auto& c : calls) out.push_back({wide(c.dir), c.create, c.ansiClean});
        return out;
    }
};

TEST_F(TempBaseSearch, EveryCandidateTakenInTurnInBothWidths) {
    const std::vector<Call<std::string>> expected = allCandidates();
    for (size_t accept = 1; accept <= expected.size(); ++accept) {
        SCOPED_TRACE("accepting candidate " + std::to_string(accept));
        callsA.clear();
        callsW.clear();
        tempNotAnsiClean = false;
        acceptCall = accept;
        EXPECT_EQ(tempBaseDirectory(), expected[accept - 1].dir);
        const std::vector<Call<std::string>> tried(expected.begin(), expected.begin() + static_cast<long>(accept));
        EXPECT_EQ(callsA, tried);
        // only a base of the second pass is marked
        EXPECT_EQ(tempNotAnsiClean, accept > 8);

        tempNotAnsiClean = false;
        EXPECT_EQ(tempBaseDirectoryW(true), wide(expected[accept - 1].dir));
        EXPECT_EQ(callsW, widened(tried));
        EXPECT_EQ(tempNotAnsiClean, accept > 8);
    }
}

TEST_F(TempBaseSearch, CandidatesWithoutTheirVariablesAreSkipped) {
    struct Case {
        const char* name;
        const char* unset;        // variables removed from the environment
        std::vector<size_t> kept;  // numbers of the candidates still tried
    };
    const Case cases[] = {
        {"no profile", "USERPROFILE", {1, 3, 4, 5, 6, 7, 8, 9, 11}},
        {"no home drive", "HOMEDRIVE", {1, 2, 4, 5, 6, 7, 8, 9, 10}},
        {"no home path", "HOMEPATH", {1, 2, 4, 5, 6, 7, 8, 9, 10}},
    };
    const std::vector<Call<std::string>> all = allCandidates();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetEnvironmentVariableA(c.unset, nullptr);
        acceptCall = 0;  // nothing usable: every remaining candidate is tried once
        EXPECT_EQ(tempBaseDirectoryW(false), L"");
        std::vector<Call<std::string>> expected;
        for (size_t n : c.kept) expected.push_back(all[n - 1]);
        EXPECT_EQ(callsW, widened(expected));
    }
}

TEST_F(TempBaseSearch, NothingUsableGivesAnEmptyTextToTheLog) {
    EXPECT_EQ(tempBaseDirectoryW(false), L"");
    EXPECT_EQ(callsW.size(), 11u);
    EXPECT_TRUE(tempNotAnsiClean);
}

TEST_F(TempBaseSearch, AManualBaseIsTakenWithoutAnyCandidate) {
    manualTempDir = TempDirOverride{L"C:\\cvl\\manual", "C:\\cvl\\manual"};
    EXPECT_EQ(tempBaseDirectory(), "C:\\cvl\\manual");
    EXPECT_EQ(tempBaseDirectoryW(true), L"C:\\cvl\\manual");
    EXPECT_TRUE(callsA.empty());
    EXPECT_TRUE(callsW.empty());
    manualTempDir.reset();
}

class TempBaseSearchFails : public TempBaseSearch, public ::testing::WithParamInterface<int> {};

// Without a usable base the 8-bit search and the UTF-16 search with failHard
// end the launcher with message 1015.
TEST_P(TempBaseSearchFails, EndsWithMessage1015) {
    guiErrors = false;
    wideConfig[1015] = L"You must be at least Poweruser to run this program.";
    const int width = GetParam();
    SetEnvironmentVariableA("TMP", originalTmp.empty() ? nullptr : originalTmp.c_str());
    EXPECT_EXIT(width == 8 ? (void)tempBaseDirectory() : (void)tempBaseDirectoryW(true),
                ::testing::ExitedWithCode(1), "You must be at least Poweruser to run this program.");
}

INSTANTIATE_TEST_SUITE_P(Widths, TempBaseSearchFails, ::testing::Values(8, 16));

}  // namespace
