// The unpacking of a runtime archive under Wine through zlib's gz functions:
// gzip-compressed and plain tar files, an archive that cannot be opened or is
// cut short, the current directory around the run, names that would lead out
// of the destination.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "../jrekit/JreKit.h"
#include "IncludedJre.h"
#include "base/Log.h"
#include "TarReader.h"
#include "Untar.h"

namespace {

namespace fs = std::filesystem;

// Builds one header block. The name is cut to 100 bytes, the size is written as 11 octal digits
// (70000 becomes "00000210560"), and the type byte and "ustar" magic with version "00" are set.
// The magic literal is split so that "\0" and "00" are not read as a single octal escape.
std::string header(const std::string& name, char type, size_t size) {
    std::string block(tar::kBlockSize, '\0');
    block.replace(0, std::min<size_t>(name.size(), 100), name.substr(0, 100));
    char octal[16];
    std::snprintf(octal, sizeof octal, "%011o", static_cast<unsigned>(size));
    block.replace(tar::kSizeOffset, 11, octal);
    block[tar::kTypeOffset] = type;
    block.replace(tar::kMagicOffset, 8, std::string("ustar\0" "00", 8));
    return block;
}

// One whole member: the header, the data, then tar::paddingOf(size) zero bytes, so the next header
// starts on a block boundary.
std::string entry(const std::string& name, char type, const std::string& data = {}) {
    return header(name, type, data.size()) + data + std::string(static_cast<size_t>(tar::paddingOf(data.size())), '\0');
}

// A type 'L' member whose data is the NUL-terminated name. In the GNU long-name convention this
// name replaces the header name of the member that follows.
std::string longName(const std::string& name) { return entry("././@LongLink", 'L', name + '\0'); }

// Bytes that do not compress, so that a cut into the compressed stream cuts
// into the data of the last file.
std::string incompressible(size_t size) {
    // Xorshift with shifts 13, 17 and 5 from a fixed seed. Every call yields the same bytes, so a
    // second call serves as the expected file content.
    std::string data(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return data;
}

// Contains a directory member, a small file and a 70000-byte file, followed by 1024 zero bytes as
// the end-of-archive marker.
std::string runtimeTar() {
    return entry("bin/", '5') + entry("bin/java.exe", '0', "MZ java") + entry("release", '0', incompressible(70000)) +
           std::string(1024, '\0');
}

std::string currentDirectory() {
    char buffer[MAX_PATH + 1];
    // GetCurrentDirectoryA returns the count of characters written without the NUL, which is
    // exactly the length the string needs.
    return std::string(buffer, GetCurrentDirectoryA(sizeof buffer, buffer));
}

std::string readFile(const fs::path& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    // A readable marker instead of an empty string, so a file that was never written shows up
    // plainly in the failed comparison.
    if (file == nullptr) return "(missing)";
    std::string data;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) data.append(chunk, n);
    fclose(file);
    return data;
}

// The log size is noted at construction, and has() searches only text appended afterwards. Lines
// from earlier loop rounds or tests therefore cannot satisfy a check. A log without a path reads
// as empty.
class LogWatch {
public:
    LogWatch() : start_(read().size()) {}
    bool has(const std::string& line) const { return read().substr(start_).find(line + "\r\n") != std::string::npos; }

private:
    static std::string read() {
        const std::wstring path = logPathForUser();
        return path.empty() ? std::string() : jrekit::readText(path);
    }
    size_t start_;
};

// A fresh directory holding the archive and the destination "jre"; the test
// runs with it as the current directory, as the installer does.
class Untar : public testing::Test {
protected:
    void SetUp() override {
        logMessage(L"untar test");
        // The counter gives each test in the process its own root, even when a previous removal
        // failed.
        static int counter = 0;
        root_ = fs::temp_directory_path() /
                ("cvl_untar_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter));
        fs::create_directories(root_ / "work" / "jre");
        saved_ = currentDirectory();
        // untarGzFile is called with relative names ("jre.tar.gz", "jre"), so the current
        // directory decides where it reads and writes.
        ASSERT_TRUE(SetCurrentDirectoryW((root_ / "work").c_str()));
    }
    void TearDown() override {
        // The old directory is restored before remove_all, because Windows does not delete a
        // directory that is still a process's current directory. The error_code overload keeps a
        // failed cleanup from throwing.
        SetCurrentDirectoryA(saved_.c_str());
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void writeGz(const std::string& tarBytes, const char* name = "jre.tar.gz") {
        const gzFile file = gzopen(name, "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(gzwrite(file, tarBytes.data(), static_cast<unsigned>(tarBytes.size())),
                  static_cast<int>(tarBytes.size()));
        ASSERT_EQ(gzclose(file), Z_OK);
    }
    // Writes the tar bytes uncompressed under the .gz name. zlib's gzread passes a file without a
    // gzip header through unchanged, and the plain-tar round relies on that.
    void writePlain(const std::string& bytes, const char* name = "jre.tar.gz") {
        FILE* file = fopen(name, "wb");
        ASSERT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }

    fs::path root_;
    std::string saved_;
};

TEST_F(Untar, GzipAndPlainTarAreUnpackedAndTheDirectoryIsRestored) {
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "gzip" : "plain tar");
        // The destination is recreated empty each round, so the second round cannot pass on the
        // first round's files.
        fs::remove_all(root_ / "work" / "jre");
        fs::create_directory(root_ / "work" / "jre");
        if (compressed) writeGz(runtimeTar());
        else writePlain(runtimeTar());
        const std::string before = currentDirectory();
        LogWatch log;
        EXPECT_TRUE(untarGzFile("jre.tar.gz", "jre", nullptr, 0));
        EXPECT_EQ(currentDirectory(), before);
        EXPECT_EQ(readFile(root_ / "work" / "jre" / "bin" / "java.exe"), "MZ java");
        EXPECT_EQ(readFile(root_ / "work" / "jre" / "release"), incompressible(70000));
        // The log uses the backslash form of the member name; the size is 7, the length of "MZ
        // java".
        EXPECT_TRUE(log.has("extracting bin\\java.exe (size 7)"));
        EXPECT_TRUE(log.has("untaring JRE was successful"));
    }
}

TEST_F(Untar, ArchiveThatCannotBeOpenedLeavesTheDirectoryAlone) {
    const std::string before = currentDirectory();
    LogWatch log;
    EXPECT_FALSE(untarGzFile("missing.tar.gz", "jre", nullptr, 0));
    EXPECT_EQ(currentDirectory(), before);
    EXPECT_TRUE(log.has("ERROR: Could not open gz-file"));
    // When the open fails, the overall "unsuccessful" line is not written; only the open error is.
    EXPECT_FALSE(log.has("ERROR: untaring JRE was unsuccessful"));
}

TEST_F(Untar, CompressedStreamCutShortFails) {
    writeGz(runtimeTar());
    // The incompressible 70000 bytes make up most of the compressed stream, so halving the file
    // cuts into the data of "release".
    const auto size = fs::file_size("jre.tar.gz");
    fs::resize_file("jre.tar.gz", size / 2);
    const std::string before = currentDirectory();
    LogWatch log;
    EXPECT_FALSE(untarGzFile("jre.tar.gz", "jre", nullptr, 0));
    EXPECT_EQ(currentDirectory(), before);
    EXPECT_TRUE(log.has("ERROR: extract file failed"));
    EXPECT_TRUE(log.has("ERROR: untaring JRE was unsuccessful"));
}

// Entry names that lead out of "jre", as header names and as long names: the
// archive counts as damaged and nothing appears beside "jre" or further up.
TEST_F(Untar, NamesLeavingTheDestinationWriteNothingOutside) {
    // The run moves two levels below work, so names that climb one or two levels out of "jre"
    // still land inside root_, where the checks below can find them.
    fs::create_directories(root_ / "work" / "deep" / "er");
    ASSERT_TRUE(SetCurrentDirectoryW((root_ / "work" / "deep" / "er").c_str()));
    fs::create_directory("jre");
    const std::string drive = "C:\\cvl_untar_escaped_" + std::to_string(GetCurrentProcessId());
    // The names cover relative climbs with either separator, a climb after a valid prefix, rooted
    // paths with either separator, an absolute drive path, and a UNC path to the local C$ share.
    const std::string names[] = {"../../escaped", "..\\..\\escaped", "jre/../../escaped", "\\escaped_root",
                                 "/escaped_root", drive, "\\\\127.0.0.1\\c$\\escaped_unc"};
    for (const std::string& name : names) {
        // Each name is tried as a header name and through a long-name member, both as a file ('0')
        // and as a directory ('5'). A valid "good" member comes first, so the failure is hit in
        // the middle of the archive.
        for (const bool viaLongName : {false, true}) {
            for (const char type : {'0', '5'}) {
                SCOPED_TRACE(name + (viaLongName ? " (long name)" : "") + " type " + type);
                const std::string bad = viaLongName ? longName(name) + entry("harmless", type, type == '0' ? "x" : "")
                                                    : entry(name, type, type == '0' ? "x" : "");
                writeGz(entry("good", '0', "g") + bad + std::string(1024, '\0'));
                LogWatch log;
                EXPECT_FALSE(untarGzFile("jre.tar.gz", "jre", nullptr, 0));
                EXPECT_TRUE(log.has("ERROR: untaring JRE was unsuccessful"));
                // C:\escaped_unc is where the UNC name would arrive through the share;
                // Z:\escaped_root covers a rooted name resolved on another drive.
                for (const fs::path& place :
                     {root_ / "work" / "escaped", root_ / "work" / "deep" / "escaped", fs::path("C:\\escaped_root"),
                      fs::path(drive), fs::path("C:\\escaped_unc"), fs::path("Z:\\escaped_root")})
                    EXPECT_FALSE(fs::exists(place)) << place;
            }
        }
    }
}

// A hidden window with the dialog's progress bar (control 1001, 0..400).
class BarWindow {
public:
    // Neither window has WS_VISIBLE. The bar carries control id 1001, so code that looks the bar
    // up by id on the parent window finds it. Its range is 0..400.
    BarWindow() {
        InitCommonControls();
        window_ = CreateWindowExW(0, L"STATIC", L"untar test", WS_OVERLAPPEDWINDOW, 0, 0, 300, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 10, 10, 200, 20, window_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(1001)), GetModuleHandleW(nullptr), nullptr);
        SendMessageW(bar_, PBM_SETRANGE, 0, MAKELPARAM(0, 400));
    }
    // Destroying the parent destroys the child bar with it.
    ~BarWindow() { DestroyWindow(window_); }
    HWND window() const { return window_; }
    int position() const { return static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0)); }
    void setPosition(int position) const { SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0); }

private:
    HWND window_ = nullptr;
    HWND bar_ = nullptr;
};

TEST_F(Untar, BarEndsAtTheShareOfTheLastFileRead) {
    // The last file is read in one chunk, which always moves the bar: the bar
    // ends at the stream position behind its data, as a share of the total.
    const std::string tarBytes = entry("a", '0', incompressible(70000)) + entry("b", '0', std::string(1000, 'b')) +
                                 std::string(1024, '\0');
    // 512 header of "a", 70000 data padded to 137 blocks (70144), 512 header of "b", and 1000 data
    // bytes give stream position 72168 at the end of b's data.
    const int64_t behindB = 512 + 70144 + 512 + 1000;
    const int32_t exact = static_cast<int32_t>(tarBytes.size());
    writeGz(tarBytes);
    struct Case {
        int32_t total;
        int position;
    };
    // The cases are: the exact tar size as total; total 0, where the bar ends at 100; and twice
    // the size, where the same position is a smaller share.
    for (const Case c : {Case{exact, tar::progressPosition(behindB, exact)}, Case{0, 100},
                         Case{exact * 2, tar::progressPosition(behindB, exact * 2)}}) {
        SCOPED_TRACE(c.total);
        BarWindow bar;
        ASSERT_NE(bar.window(), nullptr);
        fs::remove_all("jre");
        fs::create_directory("jre");
        EXPECT_TRUE(untarGzFile("jre.tar.gz", "jre", bar.window(), c.total));
        // With total 0 the expected value is always 100, whatever position was computed for that
        // case.
        EXPECT_EQ(bar.position(), c.total == 0 ? 100 : c.position);
    }
}

TEST(UnpackProgress, StepsTo300UnlessTheUnpackingIsDone) {
    BarWindow bar;
    ASSERT_NE(bar.window(), nullptr);
    struct Case {
        bool finished;
        int position;
    };
    for (const Case c : {Case{false, 300}, Case{true, 123}}) {
        bar.setPosition(123);
        // untarDurationMs and unpackFinished are the inputs unpackProgressThread reads. Both are
        // set before the thread starts, so it sees this case's values.
        untarDurationMs = 0;
        unpackFinished = c.finished;
        const HANDLE thread = CreateThread(nullptr, 0, unpackProgressThread, bar.window(), 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // The thread sends to the bar, which this thread's window owns: pump
        // its messages until the thread has ended.
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
        CloseHandle(thread);
        // With the unpacking unfinished the bar ends at 300; with it finished the thread leaves
        // the 123 set above.
        EXPECT_EQ(bar.position(), c.position) << c.finished;
    }
    // Cleared again so code that runs later does not start with the unpacking marked as done.
    unpackFinished = false;
}

}  // namespace
