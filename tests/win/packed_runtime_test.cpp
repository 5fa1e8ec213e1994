// Packed jars of a runtime under Wine: the stand-in bin\unpack200.exe of
// tests/jrekit turns X.jar.pack into X.jar (honouring -r) and records its
// command lines, so the runs, their arguments and the files left are checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../jrekit/JreKit.h"
#include "overlay/Config.h"
#include "runtime/JreSearch.h"
#include "base/Log.h"
#include "runtime/PackedRuntime.h"

namespace {

// Keeps the low byte of each unit, so only ASCII paths round-trip through narrow and wide.
std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Takes the log's length when constructed, so text, has and count see only what was logged
// afterwards.
class LogWatch {
public:
    LogWatch() : start_(read().size()) {}
    std::string text() const { return read().substr(start_); }
    // The match is on text ending in line and followed by CRLF. So has("Unpacking JRE") does not
    // match the line "Unpacking JRE done".
    bool has(const std::string& line) const { return text().find(line + "\r\n") != std::string::npos; }
    int count(const std::string& line) const {
        const std::string t = text();
        int n = 0;
        // Counts the lines ending in line. For example, a log with "Unpacking JRE\r\nUnpacking JRE
        // done\r\n" gives count("Unpacking JRE") == 1.
        for (size_t at = t.find(line + "\r\n"); at != std::string::npos; at = t.find(line + "\r\n", at + 1)) ++n;
        return n;
    }

private:
    static std::string read() {
        const std::wstring path = logPathForUser();
        // When logPathForUser is empty there is no log to read, and an empty text is used.
        return path.empty() ? std::string() : jrekit::readText(path);
    }
    size_t start_;
};

class PackedRuntime : public testing::Test {
protected:
    void SetUp() override {
        logMessage(L"packed runtime test");
        std::wstring temp(MAX_PATH + 1, L'\0');
        temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
        static int counter = 0;
        // The process id and a per-process counter give every test its own home, and the home's
        // last component contains a space. The expected command lines show that name inside
        // quotes.
        home_ = narrow(temp) + "cvl_packed_" + std::to_string(GetCurrentProcessId()) + "_" +
                std::to_string(++counter) + "\\Java Runtime";
        std::filesystem::create_directories(home_ + "\\bin");
        // Each home gets its own copy of the kit's unpacker. If the kit is missing, SetUp stops
        // here with the kit path in the message.
        ASSERT_TRUE(CopyFileW((jrekit::kitDirectory() + L"unpack200.exe").c_str(),
                              wide(home_ + "\\bin\\unpack200.exe").c_str(), FALSE))
            << "stand-in kit not found at " << narrow(jrekit::kitDirectory());
    }

    void TearDown() override {
        std::error_code ignored;
        // Removes the cvl_packed_... parent, so the whole tree of this test goes. Errors are
        // ignored.
        std::filesystem::remove_all(std::filesystem::path(home_).parent_path(), ignored);
    }

    void put(const std::string& relative, const std::string& text) {
        const std::string path = home_ + "\\" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(jrekit::writeText(wide(path), text));
    }

    std::vector<std::string> runs() const {
        const std::string text = jrekit::readText(wide(home_ + "\\bin\\unpack200.runs"));
        std::vector<std::string> lines;
        // Splits the record into lines at \n. An empty text gives no lines, and a final line
        // without \n is still kept.
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    // What unpackPackedRuntime printed on standard output.
    std::string unpackCapturingStdout() {
        testing::internal::CaptureStdout();
        unpackPackedRuntime(home_);
        return testing::internal::GetCapturedStdout();
    }

    std::string home_;
};

TEST_F(PackedRuntime, PackedJarBecomesTheJarInOneRun) {
    put("lib\\rt.jar.pack", "runtime classes");
    LogWatch log;
    const std::string out = unpackCapturingStdout();
    EXPECT_EQ(out, "Preparing JRE ...\n");
    const std::string packed = home_ + "\\lib\\rt.jar.pack";
    const std::string jar = home_ + "\\lib\\rt.jar";
    const std::string unpacker = home_ + "\\bin\\unpack200.exe";
    // the unpacker sees -r and both full paths as its arguments
    EXPECT_EQ(runs(), std::vector<std::string>{"\"" + unpacker + "\" -r \"" + packed + "\" \"" + jar + "\""});
    EXPECT_EQ(jrekit::readText(wide(jar)), "runtime classes");
    EXPECT_FALSE(exists(packed));
    for (const std::string& line :
         {"checking " + jar, std::string("Unpacking JRE"), unpacker, "-r \"" + packed + "\" \"" + jar + "\"",
          std::string("waiting for unpack200 to finish"), std::string("unpack done"),
          std::string("Unpacking JRE done")})
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.text();
    // The packed file was removed without the delete error being logged.
    EXPECT_FALSE(log.has("could not delete packed file (error 2)"));
}

TEST_F(PackedRuntime, PresentJarsAreOnlyChecked) {
    put("lib\\rt.jar.pack", "packed");
    put("lib\\rt.jar", "present");
    LogWatch log;
    // A jar already present is only checked: there is no announcement on stdout and no run.
    EXPECT_EQ(unpackCapturingStdout(), "");
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(log.has("checking " + home_ + "\\lib\\rt.jar")) << log.text();
    EXPECT_FALSE(log.has("Unpacking JRE"));
    EXPECT_FALSE(log.has("Unpacking JRE done"));
    EXPECT_TRUE(exists(home_ + "\\lib\\rt.jar.pack")) << "the packed file of a present jar stays";
    EXPECT_EQ(jrekit::readText(wide(home_ + "\\lib\\rt.jar")), "present");
}

TEST_F(PackedRuntime, LibAndLibExtShareOneAnnouncement) {
    put("lib\\rt.jar.pack", "a");
    put("lib\\jsse.jar.pack", "b");
    put("lib\\ext\\localedata.jar.pack", "c");
    put("lib\\ext\\present.jar.pack", "d");
    put("lib\\ext\\present.jar", "kept");
    put("lib\\other.pack", "not a packed jar");
    LogWatch log;
    EXPECT_EQ(unpackCapturingStdout(), "Preparing JRE ...\n");
    // Only the three .jar.pack files without a jar are unpacked. present.jar.pack is skipped
    // because present.jar exists, and other.pack is not a packed jar.
    EXPECT_EQ(runs().size(), 3u);
    EXPECT_EQ(log.count("Unpacking JRE"), 1) << log.text();
    EXPECT_EQ(log.count("Unpacking JRE done"), 1);
    for (const char* jar : {"lib\\rt.jar", "lib\\jsse.jar", "lib\\ext\\localedata.jar"})
        EXPECT_TRUE(exists(home_ + "\\" + jar)) << jar;
    EXPECT_EQ(jrekit::readText(wide(home_ + "\\lib\\ext\\present.jar")), "kept");
    EXPECT_TRUE(exists(home_ + "\\lib\\other.pack"));
}

TEST_F(PackedRuntime, RuntimeWithoutLibExtOrPackedFiles) {
    put("lib\\rt.jar.pack", "a");
    EXPECT_EQ(unpackCapturingStdout(), "Preparing JRE ...\n");
    EXPECT_EQ(runs().size(), 1u);

    LogWatch log;
    // After the first call no packed files are left, so the second call prints nothing and adds no
    // run.
    EXPECT_EQ(unpackCapturingStdout(), "");
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_EQ(log.text(), "") << "no packed files: nothing happens and nothing is logged";
}

TEST_F(PackedRuntime, VanishedPackedFileIsSkipped) {
    LogWatch log;
    // The packed file never existed, so the unpacker is not started.
    runUnpack200(home_, home_ + "\\lib\\gone.jar.pack");
    EXPECT_TRUE(log.has("pack path doesn't exists")) << log.text();
    EXPECT_TRUE(runs().empty());
}

TEST_F(PackedRuntime, FailingUnpackerStillLosesThePackedFile) {
    put("lib\\rt.jar.pack", "a");
    // This config makes the kit's unpacker exit with code 3, and no jar appears.
    put("bin\\unpack200.cfg", "exit=3\n");
    unpackCapturingStdout();
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_FALSE(exists(home_ + "\\lib\\rt.jar"));
    EXPECT_FALSE(exists(home_ + "\\lib\\rt.jar.pack"));
}

TEST_F(PackedRuntime, JavaHomeCheckUnpacksBeforeTheRuntimeIsJudged) {
    put("lib\\rt.jar.pack", "a");
    // Lays out the rest of a runtime around the home so that checkJavaHome can accept it once
    // rt.jar exists.
    ASSERT_FALSE(jrekit::layOutRuntime(wide(home_)).empty());
    std::string exe, version;
    EXPECT_TRUE(checkJavaHome(home_, exe, version, {}, {}, true));
    EXPECT_EQ(runs().size(), 1u);
    std::string lowerHome = home_;
    for (char& c : lowerHome) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // the home is normalized first: the unpacker runs on the lower-cased full path
    EXPECT_NE(runs()[0].find("-r \"" + lowerHome + "\\lib\\rt.jar.pack\""), std::string::npos) << runs()[0];
    EXPECT_TRUE(exists(home_ + "\\lib\\rt.jar"));
}

void unpackWithoutUnpacker(const std::string& home) {
    guiErrors = false;
    // Message 1009 is set here because its {0} placeholder carries the error code, 20 in this
    // case.
    wideConfig[1009] = L"An internal error occurred (error code: {0})";
    DeleteFileA((home + "\\bin\\unpack200.exe").c_str());
    unpackPackedRuntime(home);
}

TEST_F(PackedRuntime, MissingUnpackerEndsWithInternalError20) {
    // In the threadsafe style the child re-runs this test from the start, including SetUp, so it
    // builds its own home before deleting the unpacker.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    put("lib\\rt.jar.pack", "a");
    EXPECT_EXIT(unpackWithoutUnpacker(home_), testing::ExitedWithCode(1),
                "An internal error occurred \\(error code: 20\\)");
}

}  // namespace
