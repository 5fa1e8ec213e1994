// The launcher's own file cannot be opened: the error is logged with the path
// and the launcher ends with the fixed media-file message. The file is made
// unopenable by moving it away while it runs (in a child process of gtest's
// death-test machinery); the parent puts it back.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "overlay/Config.h"
#include "base/Log.h"
#include "base/Paths.h"

namespace {

std::wstring selfPath() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
    return self;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }  // ASCII paths only

// The child: the file moved away, then the configuration read.
void readConfigWithoutOwnFile(const std::string& logDir, const std::wstring& self, const std::wstring& away) {
    manualTempDir = TempDirOverride{std::wstring(logDir.begin(), logDir.end()), logDir};
    logRequested = true;
    guiErrors = false;
    if (!MoveFileW(self.c_str(), away.c_str())) std::exit(3);
    readConfigBlock({});
    std::exit(4);
}

TEST(OwnExecutable, UnopenableFileEndsWithTheMediaFileMessage) {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    // The child runs this part too: the name must not depend on the process.
    const std::string logDir = std::string(base) + "cvl_own_exe_test";
    CreateDirectoryA(logDir.c_str(), nullptr);
    DeleteFileA((logDir + "\\cvl_nlog_1.log").c_str());
    const std::wstring self = selfPath();
    const std::wstring away = self + L".away";
    EXPECT_EXIT(readConfigWithoutOwnFile(logDir, self, away),
        ::testing::ExitedWithCode(1),
        "Error opening media file\\. Please move this file to an ascii-only path like c:.\n\nLog: ");
    MoveFileW(away.c_str(), self.c_str());
    ASSERT_NE(GetFileAttributesW(self.c_str()), INVALID_FILE_ATTRIBUTES);
    const std::string log = readFile(logDir + "\\cvl_nlog_1.log");
    EXPECT_NE(log.find("\r\nERROR: Could not open " + narrow(self) + "\r\n"), std::string::npos) << log;
    DeleteFileA((logDir + "\\cvl_nlog_1.log").c_str());
    RemoveDirectoryA(logDir.c_str());
}

}  // namespace
