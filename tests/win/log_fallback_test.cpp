// Where the log goes when its usual place fails: "c:\" when there is no
// temporary base, "c:\cvl_nlog" when the numbered file cannot be created, and
// a new try at every message when even that fails. The log is set up once per
// process, so each case runs in a child process of its own (gtest's death-test
// machinery) and the parent looks at the files it left.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "base/Log.h"
#include "base/Paths.h"

namespace {

const char kFallback[] = "c:\\cvl_nlog";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> rootLogs() {
    std::set<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("c:\\cvl_nlog_*.log", &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.insert(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

bool never(const std::wstring&, bool, bool) { return false; }

// A base that does not exist: the numbered log file cannot be created there.
void missingManualBase() {
    manualTempDir = TempDirOverride{L"c:\\cvl_no_such_dir\\below", "c:\\cvl_no_such_dir\\below"};
}

class LogFallback : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteFileA(kFallback);
        RemoveDirectoryA(kFallback);
    }
    void TearDown() override {
        DeleteFileA(kFallback);
        RemoveDirectoryA(kFallback);
    }
};

TEST_F(LogFallback, WithoutATemporaryBaseTheLogGoesToTheDriveRoot) {
    const std::set<std::string> before = rootLogs();
    EXPECT_EXIT(
        {
            tempBaseProbeW = never;
            logRequested = true;
            logMessage(L"no temporary base");
            std::exit(logPathForUser().rfind(L"c:\\cvl_nlog_", 0) == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    std::set<std::string> added;
    for (const std::string& name : rootLogs())
        if (!before.count(name)) added.insert(name);
    ASSERT_EQ(added.size(), 1u);
    const std::string path = "c:\\" + *added.begin();
    const std::string text = readFile(path);
    DeleteFileA(path.c_str());
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "Started executable ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nno temporary base\r\n"), std::string::npos) << text;
}

TEST_F(LogFallback, ANumberedFileThatCannotBeCreatedGivesWayToTheFixedName) {
    EXPECT_EXIT(
        {
            missingManualBase();
            logRequested = true;
            logMessage(L"first message");
            logError(L"second message");
            std::exit(logPathForUser() == L"c:\\cvl_nlog" ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = readFile(kFallback);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "Started executable ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nfirst message\r\nERROR: second message\r\n"), std::string::npos) << text;
}

TEST_F(LogFallback, WhenTheFixedNameFailsTooEveryMessageTriesAgain) {
    // A directory in the way: the fixed name cannot be opened as a file.
    ASSERT_TRUE(CreateDirectoryA(kFallback, nullptr));
    EXPECT_EXIT(
        {
            missingManualBase();
            logRequested = true;
            logMessage(L"lost message");
            logMessage(L"lost as well");
            RemoveDirectoryA(kFallback);
            logMessage(L"kept message");
            logError(L"kept error");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = readFile(kFallback);
    EXPECT_EQ(text.find("lost"), std::string::npos) << text;
    EXPECT_EQ(text.find("Started executable"), std::string::npos) << text;
    EXPECT_NE(text.find("kept message\r\nERROR: kept error\r\n"), std::string::npos) << text;
}

}  // namespace
