// The download's progress line and its pacing, the choice dialog's text, and
// message templates of the configuration formatted only with what is passed.
#include <gtest/gtest.h>

#include "base/Format.h"
#include "JreDownloadText.h"

namespace {

using download::choiceDialogText;
using download::downloadProgress;
using download::guardedTemplate;
using download::progressDue;
using download::progressLine;

TEST(ChoiceDialogText, VersionBoundsAreAppended) {
    struct Case {
        const wchar_t* minimum;
        const wchar_t* maximum;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"", L"", L"No runtime."},
        {L"1.7", L"", L"No runtime. (at least 1.7)"},
        {L"", L"11", L"No runtime. (at most 11)"},
        {L"1.7", L"11", L"No runtime. (at least 1.7, at most 11)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choiceDialogText(L"No runtime.", c.minimum, c.maximum, L"at least", L"at most"), c.expected)
            << "min '" << testing::PrintToString(std::wstring(c.minimum)) << "' max '"
            << testing::PrintToString(std::wstring(c.maximum)) << "'";
}

TEST(GuardedTemplate, KeepsConversionsOfThePassedKindsAndEscapesTheRest) {
    struct Case {
        const wchar_t* tmpl;
        const char* kinds;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"%.1f of %.1f MB (%.0f%%) at %.2f KB/s", "ffff", L"%.1f of %.1f MB (%.0f%%) at %.2f KB/s"},
        {L"%f %e %G %-8.3lf %F", "fffff", L"%f %e %G %-8.3lf %F"},
        // One conversion too many, conversions of other kinds, a "*" width.
        {L"%f %f %f %f %f", "ffff", L"%f %f %f %f %%f"},
        {L"%s %d %n %f", "ffff", L"%%s %%d %%n %f"},
        {L"%*f", "f", L"%%*f"},
        {L"A %S-bit runtime", "S", L"A %S-bit runtime"},
        {L"%hs and %S", "S", L"%hs and %%S"},
        {L"%s-bit", "S", L"%%s-bit"},
        {L"%f", "S", L"%%f"},
        {L"ends with %", "S", L"ends with %%"},
        {L"ends with %-1", "f", L"ends with %%-1"},
        {L"", "ffff", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(guardedTemplate(c.tmpl, c.kinds), c.expected) << testing::PrintToString(std::wstring(c.tmpl));
}

TEST(GuardedTemplate, FormattedTextShowsStrayPlaceholdersAsTheyStand) {
    // A translator's "%s" where "%S" belongs must not read a wide string from
    // the 8-bit argument; "%n" and surplus conversions must read nothing.
    EXPECT_EQ(formatText(guardedTemplate(L"Needs %S bits, %s, %n, %d%%", "S").c_str(), "64"),
              L"Needs 64 bits, %s, %n, %d%");
}

TEST(DownloadProgress, NumbersOfTheLineAndTheBar) {
    const download::Progress half = downloadProgress(1048576, 2097152, 1000);
    EXPECT_DOUBLE_EQ(half.receivedMb, 1.0);
    EXPECT_DOUBLE_EQ(half.totalMb, 2.0);
    EXPECT_DOUBLE_EQ(half.percent, 50.0);
    EXPECT_DOUBLE_EQ(half.speed, 1048.576);
    EXPECT_EQ(half.barPosition, 50);

    // The bar takes the integer part: 2/3 is 66, never rounded up to 67.
    EXPECT_EQ(downloadProgress(2, 3, 10).barPosition, 66);
    EXPECT_EQ(downloadProgress(16384, 16384, 10).barPosition, 100);
    // Large downloads do not overflow the percentage.
    EXPECT_DOUBLE_EQ(downloadProgress(4000000000u, 4000000000u, 10).percent, 100.0);
    EXPECT_EQ(downloadProgress(4000000000u, 4000000000u, 10).barPosition, 100);
}

TEST(DownloadProgress, FirstChunkWithinTheStartingTickHasAFiniteSpeed) {
    const download::Progress first = downloadProgress(16384, 1000000, 0);
    EXPECT_DOUBLE_EQ(first.speed, 16384.0);
}

TEST(ProgressLine, FourNumbersInOrder) {
    const download::Progress progress = downloadProgress(1048576, 4194304, 512);
    EXPECT_EQ(progressLine(L"%.2f of %.2f MB (%.1f%%), %.0f KB/s", progress), L"1.00 of 4.00 MB (25.0%), 2048 KB/s");
    // A template asking for more than the four numbers shows the rest as text.
    EXPECT_EQ(progressLine(L"%.0f %.0f %.0f %.0f %.0f %s", progress), L"1 4 25 2048 %.0f %s");
}

TEST(ProgressDue, FirstChunkThenMoreThanHalfASecondApart) {
    struct Case {
        bool shownBefore;
        uint32_t now;
        uint32_t last;
        bool due;
    };
    const Case cases[] = {
        {false, 0, 0, true},          // the first chunk always shows
        {false, 12, 99999, true},
        {true, 1500, 1000, false},    // exactly 500 ms: not yet
        {true, 1501, 1000, true},
        {true, 1000, 1000, false},
        {true, 100, 0xFFFFFF00u, false},  // the tick count wrapped: 356 ms
        {true, 300, 0xFFFFFF00u, true},   // 556 ms
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressDue(c.shownBefore, c.now, c.last), c.due) << c.shownBefore << " " << c.now << " " << c.last;
}

}  // namespace
