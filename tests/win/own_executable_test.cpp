// The launcher's own file cannot be opened: the error is logged with the path
// and the launcher ends with the fixed media-file message. The file is made
// unopenable by moving it away while it runs (in a child process of gtest's
// death-test machinery); the parent puts it back.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "overlay/Config.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "overlay/OwnExecutable.h"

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

// Reads through FileSource, small ones from its buffer and large ones from the
// file, give the file's bytes at the source's position, and stop short at the
// end with the end-of-file error, in any order of seeks and sizes.
TEST(FileSource, ReadsGiveTheBytesAtThePositionWhateverTheSizeAndOrder) {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    const std::string path = std::string(base) + "cvl_file_source_" + std::to_string(GetCurrentProcessId()) + ".bin";
    constexpr uint64_t kSize = 3 * 65536 + 123;
    std::vector<unsigned char> bytes(kSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 7) ^ (i >> 8));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), kSize);

    constexpr uint64_t kNoSeek = ~0ull;
    struct Step {
        uint64_t seekTo;
        size_t size;
        size_t expected;  // bytes the read gives
    };
    const Step steps[] = {
        {kNoSeek, 4, 4},             // fills the buffer
        {60, 4, 4},                  // a seek within it
        {kNoSeek, 2, 2},
        {kNoSeek, 65536, 65536},     // partly buffered, the rest from the file
        {10, 3, 3},                  // back before what the last read left
        {kNoSeek, 65530, 65530},     // almost a buffer: through the buffer
        {kNoSeek, 200000, kSize - 65543},  // large, across the end
        {kNoSeek, 4, 0},             // at the end
        {kSize - 10, 16, 10},        // small, across the end
        {kSize - 5000, 8, 8},        // after the end: a new buffer
        {65535, 2, 2},
    };
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FileSource source(file);
    EXPECT_EQ(source.size(), kSize);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        if (step.seekTo != kNoSeek) {
            ASSERT_TRUE(source.seek(step.seekTo)) << "step " << i;
        }
        const uint64_t at = source.position();
        std::vector<unsigned char> out(step.size);
        const size_t got = source.read(out.data(), out.size());
        ASSERT_EQ(got, step.expected) << "step " << i;
        EXPECT_EQ(source.position(), at + got) << "step " << i;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            << "step " << i;
        if (got < step.size) {
            EXPECT_EQ(source.lastError(), static_cast<uint32_t>(ERROR_HANDLE_EOF)) << "step " << i;
        }
    }
    CloseHandle(file);
    DeleteFileA(path.c_str());
}

}  // namespace
