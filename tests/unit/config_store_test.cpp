/*
 * Tests the lookups of overlay/Config.h against the global narrowConfig and wideConfig maps, keyed
 * by numeric id, and against the log lines captured by TestLog.h.
 */
#include <gtest/gtest.h>

#include "overlay/Config.h"
#include "TestLog.h"

namespace {

class ConfigStore : public ::testing::Test {
protected:
    // The maps are globals shared by every test, so they are emptied before and after each test.
    // The captured log is also cleared, so each test sees only the lines it caused.
    void SetUp() override {
        narrowConfig.clear();
        wideConfig.clear();
        clearCapturedLog();
    }
    void TearDown() override {
        narrowConfig.clear();
        wideConfig.clear();
    }
};

TEST_F(ConfigStore, ConfigIntParsesLikeStrtol) {
    struct Case {
        const char* value;
        int expected;
    };
    // Parsing follows strtol: it skips leading spaces, accepts a sign and stops at the first
    // non-digit ("5abc" gives 5). Text without digits gives 0. Values beyond the int range clamp
    // to INT32_MAX or INT32_MIN.
    const Case cases[] = {{"007", 7},   {"-1", -1},       {"5abc", 5},         {"  42", 42},
                          {"+3", 3},    {"abc", 0},       {"", 0},             {"99999999999", INT32_MAX},
                          {"-99999999999", INT32_MIN}};
    for (const Case& c : cases) {
        narrowConfig[107] = c.value;
        EXPECT_EQ(configInt(107), c.expected) << c.value;
    }
    EXPECT_EQ(configInt(999), 0);  // absent
}

// The capacity counts the terminator. With 2, "i" fits without logging, while "ie" is cut to "i"
// and logs one ERROR line naming the id and two numbers. An absent id reads as empty.
TEST_F(ConfigStore, ConfigStringTruncatesAndLogs) {
    narrowConfig[2001] = "i";
    EXPECT_EQ(configString(2001, 2), "i");
    EXPECT_TRUE(capturedLog().empty());

    narrowConfig[2001] = "ie";
    EXPECT_EQ(configString(2001, 2), "i");
    ASSERT_EQ(capturedLog().size(), 1u);
    EXPECT_EQ(capturedLog()[0], L"ERROR: config string 2001 truncated (2 2)");

    EXPECT_EQ(configString(12345, 10), "");
}

TEST_F(ConfigStore, AbsentIdsReadEmpty) {
    EXPECT_EQ(configStringCopy(1), "");
    EXPECT_EQ(configWide(1), L"");
    EXPECT_EQ(configWideFromNarrow(1, 6000), L"");
    EXPECT_EQ(configMessage(1009), L"");
}

// A wide entry wins when present. Otherwise the narrow text is widened byte by byte, so byte 0xE9
// becomes U+00E9 and is not decoded as UTF-8.
TEST_F(ConfigStore, MessagePrefersWideThenWidenedNarrow) {
    narrowConfig[1009] = "An internal error occurred (error code: {0}) \xe9";
    EXPECT_EQ(configMessage(1009), L"An internal error occurred (error code: {0}) \u00e9");
    wideConfig[1009] = L"Interner Fehler {0} \u00fc";
    EXPECT_EQ(configMessage(1009), L"Interner Fehler {0} \u00fc");
}

// A narrow text longer than the capacity keeps capacity minus one units: 3000 'a' with capacity
// 2000 give 1999, while capacity 6000 keeps all 3000.
TEST_F(ConfigStore, WideFromNarrowIsCutToCapacity) {
    narrowConfig[122] = std::string(3000, 'a');
    EXPECT_EQ(configWideFromNarrow(122, 2000).size(), 1999u);
    EXPECT_EQ(configWideFromNarrow(122, 6000).size(), 3000u);
}

}  // namespace
