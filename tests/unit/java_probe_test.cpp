/*
 * Tests how the runtime's version output is read and how versions are cached. probeFirstLine cuts
 * standard-error text to its first line, at most 99 characters, turning "\r\n" into "\n".
 * versionFromFirstLine then takes the text between the quotation marks and writes the version only
 * when it succeeds. Other tests cover registry key names, the stored cache value and timestamp
 * bytes, the windowed runtime path, and the configured prerelease permission.
 */
#include <gtest/gtest.h>

#include <string>

#include "overlay/Config.h"
#include "runtime/JavaProbe.h"
#include "TestLog.h"

namespace {

// One probe output; version is used only when readable is true.
struct FirstLineCase {
    const char* output;  // what the runtime wrote to standard error
    bool readable;
    const char* version;
};

class ProbeFirstLine : public testing::TestWithParam<FirstLineCase> {};

TEST_P(ProbeFirstLine, VersionIsTheTextBetweenTheQuotationMarks) {
    const FirstLineCase& c = GetParam();
    // The "untouched" start value shows that a failed read leaves the output argument as it was.
    std::string version = "untouched";
    EXPECT_EQ(versionFromFirstLine(probeFirstLine(c.output), version), c.readable) << c.output;
    EXPECT_EQ(version, c.readable ? c.version : "untouched") << c.output;
}

// Each case has a prefix, then the quoted version; text after the closing mark and a missing line
// ending are both ignored.
INSTANTIATE_TEST_SUITE_P(
    RealRuntimes, ProbeFirstLine,
    testing::Values(
        FirstLineCase{"java version \"1.8.0_401\"\r\nJava(TM) SE Runtime Environment (build 1.8.0_401-b10)\r\n",
                      true, "1.8.0_401"},
        FirstLineCase{"java version \"1.8.0_45\"\n", true, "1.8.0_45"},
        // runtimes from 9 on put a date behind the closing quotation mark
        FirstLineCase{"openjdk version \"11.0.2\" 2019-01-15\r\nOpenJDK Runtime Environment 18.9\r\n", true, "11.0.2"},
        FirstLineCase{"openjdk version \"17.0.15\" 2025-04-15\r\n", true, "17.0.15"},
        FirstLineCase{"openjdk version \"21.0.2\" 2024-01-16\r\n", true, "21.0.2"},
        FirstLineCase{"openjdk version \"23-ea\" 2024-09-17\r\n", true, "23-ea"},
        FirstLineCase{"java version \"22\" 2024-03-19 LTS\r\n", true, "22"},
        FirstLineCase{"java version \"1.8.0_45\"", true, "1.8.0_45"}));

// Unreadable cases: empty output, a first line that is not the version line, missing or unclosed
// marks, an empty version, a prefix with a capital letter, and an extra byte before the prefix.
INSTANTIATE_TEST_SUITE_P(
    Unreadable, ProbeFirstLine,
    testing::Values(FirstLineCase{"", false, ""},
                    FirstLineCase{"Picked up _JAVA_OPTIONS: -Xmx1g\r\nopenjdk version \"17\"\r\n", false, ""},
                    FirstLineCase{"java version 1.8.0_45\r\n", false, ""},
                    FirstLineCase{"java version \"1.8.0_45\r\n", false, ""},   // no closing mark
                    FirstLineCase{"java version \"\"\r\n", false, ""},         // empty version
                    FirstLineCase{"java version \"", false, ""},               // nothing behind the mark
                    FirstLineCase{"Java version \"1.8.0\"\r\n", false, ""},    // prefix is case-sensitive
                    FirstLineCase{"\x1a" "java version \"1.8.0\"\r\n", false, ""},
                    // a closing mark beyond the 99 characters of the first line is not seen
                    FirstLineCase{"openjdk version \"17.0.15aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                                  "aaaaaaaaaaaaaaaaaaaa\"\r\n",
                                  false, ""}));

TEST(ProbeFirstLine, StopsAtTheLineFeedAndAt99Characters) {
    // Only "\r\n" is shortened to "\n"; a lone "\r" stays, and a 150-character line is cut to its
    // first 99.
    EXPECT_EQ(probeFirstLine("ab\r\ncd"), "ab\n");
    EXPECT_EQ(probeFirstLine("a\rb\n"), "a\rb\n");
    EXPECT_EQ(probeFirstLine(std::string(150, 'x')), std::string(99, 'x'));
}

// Backslashes in the runtime path become forward slashes, the path's case is kept, and the result
// is appended under a fixed registry path.
TEST(VersionCache, KeysUseForwardSlashes) {
    EXPECT_EQ(versionCacheKey("c:\\program files\\java\\bin\\java.exe"),
              "SOFTWARE\\tarnwick-studio\\velto\\jvms\\c:/program files/java/bin/java.exe");
    EXPECT_EQ(locatedJvmKey("C:\\jre\\bin\\java.exe"),
              "SOFTWARE\\tarnwick-studio\\velto\\locatedjvms\\C:/jre/bin/java.exe");
}

// The stored value ends at its first zero byte, whatever follows; an empty value stays empty.
TEST(VersionCache, StoredTextEndsAtItsFirstZeroByte) {
    EXPECT_EQ(versionFromCacheValue(std::string_view("17.0.15", 7)), "17.0.15");
    EXPECT_EQ(versionFromCacheValue(std::string_view("17.0.15\0", 8)), "17.0.15");
    EXPECT_EQ(versionFromCacheValue(std::string_view("", 0)), "");
    EXPECT_EQ(versionFromCacheValue(std::string_view("1.8\0xy", 6)), "1.8");
}

TEST(VersionCache, RejectedStoredTexts) {
    // Only these exact texts are refused; "1.7.0" is accepted even though it begins with "1.7.".
    for (const char* text : {"1.7.", "1.6.", "1.5."}) EXPECT_FALSE(cachedVersionUsable(text)) << text;
    for (const char* text : {"1.7", "1.7.0", "1.0.0", "17.0.15", ""}) EXPECT_TRUE(cachedVersionUsable(text)) << text;
}

TEST(VersionCache, LastWriteTimeIsStoredLowByteFirst) {
    // The 64-bit time is stored as 8 bytes, lowest byte first.
    EXPECT_EQ(lastWriteTimeBytes(0x0102030405060708ULL), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
}

TEST(WindowedJava, ReplacesTheExtension) {
    EXPECT_EQ(windowedJavaPath("c:\\jre\\bin\\java.exe"), "c:\\jre\\bin\\javaw.exe");
}

TEST(StrictVersionTest, ConfiguredPrereleasePermissionApplies) {
    // narrowConfig is shared global state. Entry 130 set to "1" permits a prerelease runtime, and
    // it is erased again so later tests see no entry.
    narrowConfig.erase(130);
    EXPECT_FALSE(javaVersionAllowed("23-ea", {}, {}, false));
    narrowConfig[130] = "1";
    EXPECT_TRUE(javaVersionAllowed("23-ea", {}, {}, false));
    narrowConfig.erase(130);
}

}  // namespace
