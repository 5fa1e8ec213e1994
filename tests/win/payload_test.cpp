// The launcher temporary directory and the paths of payload extraction that
// need no overlay (the end-to-end tests extract real overlays).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/Config.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "overlay/Payload.h"

namespace {

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class PayloadWinTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& dir : made_) {
            RemoveDirectoryA(dir.c_str());
            const size_t marker = dir.find(".tmp_dir");
            if (marker != std::string::npos) DeleteFileA(dir.substr(0, marker + 4).c_str());
        }
        launcherTempDir.clear();
        narrowConfig.clear();
    }
    std::vector<std::string> made_;
};

TEST_F(PayloadWinTest, TempDirIsAFreshDirectoryNamedAfterATempFile) {
    createLauncherTempDir();
    const std::string first = launcherTempDir;
    made_.push_back(first);
    createLauncherTempDir();
    made_.push_back(launcherTempDir);

    const std::string base = withTrailingSeparator(tempBaseDirectory());
    for (const std::string& dir : made_) {
        EXPECT_TRUE(isDirectory(dir)) << dir;
        ASSERT_EQ(dir.rfind(base + "vto", 0), 0u) << dir;
        const size_t marker = dir.find(".tmp_dir");
        ASSERT_NE(marker, std::string::npos) << dir;
        EXPECT_NE(std::stol(dir.substr(marker + 8)), 0) << dir;
        // The unique empty file that gave the name stays beside it.
        EXPECT_NE(GetFileAttributesA(dir.substr(0, marker + 4).c_str()), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_NE(first, launcherTempDir);
}

TEST_F(PayloadWinTest, NoPayloadFilesWithCreateDirMakesNoDirectory) {
    narrowConfig[2002] = "0";
    launcherTempDir = "left over";
    EXPECT_EQ(extractPayloadFiles(true), 0);
    EXPECT_EQ(launcherTempDir, "");
}

TEST_F(PayloadWinTest, NoPayloadFilesWithoutCreateDirKeepsTheDirectory) {
    launcherTempDir = "C:\\given";
    EXPECT_EQ(extractPayloadFiles(false), 0);
    EXPECT_EQ(launcherTempDir, "C:\\given");
    EXPECT_EQ(unextractedPosition, 0u);
}

// A temporary base that does not exist (given with -temp, so never probed): the
// unique file name cannot be made, nor a directory below it, ten times over.
void createBelowMissingBase() {
    guiErrors = false;
    wideConfig[1009] = L"An internal error occurred (error code: {0})";
    manualTempDir = TempDirOverride{L"C:\\cvl-no-such-base\\x", "C:\\cvl-no-such-base\\x"};
    createLauncherTempDir();
}

TEST(PayloadWinDeathTest, TenFailedDirectoriesEndWithInternalError7) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(createBelowMissingBase(), ::testing::ExitedWithCode(1),
                "An internal error occurred \\(error code: 7\\)");
}

}  // namespace
