/*
 * Checks expandTextW and expandTextA, which replace launcher placeholders and then ${NAME}
 * environment references in the caller's text, in place, and log each replacement. The helpers
 * build the text, a NUL-separated environment block and the per-kind values, call the expander and
 * return the result. The fixtures clear the captured log before each test, so log-line counts
 * start at zero. Parameterised tables run every placeholder row and every capacity case in both
 * widths. The remaining tests pin down row order, environment-block order, case rules, the stop at
 * capacity and how much text the log lines show.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cwchar>
#include <string>
#include <vector>

#include "base/Expand.h"
#include "base/Format.h"
#include "TestLog.h"

namespace {

// Distinct values per kind, so that a row that picks the wrong one shows.
ExpandValuesW wideValues() {
    // Wide values use both kinds: wide() takes UTF-16 text, while bytes() takes 8-bit text whose
    // bytes become code units, as BytesAboveAsciiWidenToTheSameCodeUnit checks.
    ExpandValuesW v;
    v.launcherDirectory = ExpandValueW::wide(L"C:\\App\\");
    v.launcherTempDirectory = ExpandValueW::bytes("C:\\Tmp\\vto1.tmp_dir9");
    v.jvmHome = ExpandValueW::bytes("C:\\jre\\bin\\..");
    v.userTempDirectory = ExpandValueW::wide(L"C:\\Users\\u\\Temp");
    return v;
}

ExpandValuesA narrowValues() {
    ExpandValuesA v;
    v.launcherDirectory = "C:\\App\\";
    v.launcherTempDirectory = "C:\\Tmp\\vto1.tmp_dir9";
    v.jvmHome = "C:\\jre\\bin\\..";
    v.userTempDirectory = "C:\\Users\\u\\Temp";
    return v;
}

// An environment block: entries separated by NULs, closed by a second NUL.
std::wstring blockW(const std::vector<std::wstring>& entries) {
    std::wstring block;
    // Appending e + L'\0' to a std::wstring keeps the NUL. With no entries the block is only the
    // closing NUL, which is an empty environment.
    for (const auto& e : entries) block += e + L'\0';
    return block + L'\0';
}

std::string blockA(const std::vector<std::string>& entries) {
    std::string block;
    for (const auto& e : entries) block += e + '\0';
    return block + '\0';
}

// The default arguments give an empty environment and the wide values. The block must outlive the
// call because expandTextW only receives its c_str() pointer. No capacity is passed, so the
// default applies, which the doubling test shows caps the text at 5999 characters.
std::wstring expandW(std::wstring text, const std::vector<std::wstring>& env = {},
                     const ExpandValuesW& values = wideValues()) {
    const std::wstring block = blockW(env);
    expandTextW(text, values, block.c_str());
    return text;
}

std::string expandA(std::string text, const std::vector<std::string>& env = {},
                    const ExpandValuesA& values = narrowValues()) {
    const std::string block = blockA(env);
    expandTextA(text, values, block.c_str());
    return text;
}

class ExpandTest : public ::testing::Test {
protected:
    // Clearing here lets each test count only its own log lines.
    void SetUp() override { clearCapturedLog(); }
};

struct RowCase {
    // The placeholder is spelled exactly as it appears in the text.
    const char* placeholder;
    // The value is the 8-bit form both widths expect; the wide tests widen it with widenBytes.
    const char* value;  // as wideValues()/narrowValues() give it
};

// Twenty-one rows, numbered from 1 in the comments below: eight percent forms, eight ${...} forms
// and five launcher:sys forms. Both prefixes give the same value. The separator is ';' although
// the helpers do not set it, and only launcher:sys.tempDir reads userTempDirectory.
const RowCase kRows[] = {
    {"%VELTO_EXEDIR%", "C:\\App\\"},
    {"%CORVOLANE_EXEDIR%", "C:\\App\\"},
    {"%VELTO_TEMPDIR%", "C:\\Tmp\\vto1.tmp_dir9"},
    {"%CORVOLANE_TEMPDIR%", "C:\\Tmp\\vto1.tmp_dir9"},
    {"%VELTO_PATHLIST_SEPARATOR%", ";"},
    {"%CORVOLANE_PATHLIST_SEPARATOR%", ";"},
    {"%VELTO_JVM_HOME%", "C:\\jre\\bin\\.."},
    {"%CORVOLANE_JVM_HOME%", "C:\\jre\\bin\\.."},
    {"${VELTO_EXEDIR}", "C:\\App\\"},
    {"${CORVOLANE_EXEDIR}", "C:\\App\\"},
    {"${VELTO_TEMPDIR}", "C:\\Tmp\\vto1.tmp_dir9"},
    {"${CORVOLANE_TEMPDIR}", "C:\\Tmp\\vto1.tmp_dir9"},
    {"${VELTO_PATHLIST_SEPARATOR}", ";"},
    {"${CORVOLANE_PATHLIST_SEPARATOR}", ";"},
    {"${VELTO_JVM_HOME}", "C:\\jre\\bin\\.."},
    {"${CORVOLANE_JVM_HOME}", "C:\\jre\\bin\\.."},
    {"${launcher:sys.launcherDirectory}", "C:\\App\\"},
    {"${launcher:sys.launcherTempDirectory}", "C:\\Tmp\\vto1.tmp_dir9"},
    {"${launcher:sys.pathlistSeparator}", ";"},
    {"${launcher:sys.jvmHome}", "C:\\jre\\bin\\.."},
    {"${launcher:sys.tempDir}", "C:\\Users\\u\\Temp"},
};

class ExpandRowTest : public ::testing::TestWithParam<RowCase> {
protected:
    void SetUp() override { clearCapturedLog(); }
};

// For %VELTO_EXEDIR%, the text <%VELTO_EXEDIR%> becomes <C:\App\>, and the log line ends with the
// text as it stands after the replacement: "in <C:\App\>.".
TEST_P(ExpandRowTest, WideTextGetsTheRowsValueAndOneLogLine) {
    const RowCase row = GetParam();
    const std::wstring placeholder = widenBytes(row.placeholder);
    const std::wstring expected = L"<" + widenBytes(row.value) + L">";
    EXPECT_EQ(expandW(L"<" + placeholder + L">"), expected);
    // ASSERT ends the test before an empty log could be indexed.
    ASSERT_EQ(capturedLog().size(), 1u);
    EXPECT_EQ(capturedLog()[0], L"expanding2 " + placeholder + L" to " + widenBytes(row.value) + L" in " +
                                    expected + L".");
}

// Narrow log lines are stored wide, so the expected line is built in 8 bits and then widened.
TEST_P(ExpandRowTest, NarrowTextGetsTheRowsValueAndOneLogLine) {
    const RowCase row = GetParam();
    const std::string expected = std::string("<") + row.value + ">";
    EXPECT_EQ(expandA(std::string("<") + row.placeholder + ">"), expected);
    ASSERT_EQ(capturedLog().size(), 1u);
    EXPECT_EQ(capturedLog()[0], widenBytes(std::string("expanding2 ") + row.placeholder + " to " + row.value +
                                           " in " + expected + "."));
}

// Lowering every letter must make the placeholder unmatchable. No environment is given, so a
// lowered ${...} form cannot reach a variable either.
TEST_P(ExpandRowTest, MatchingIsCaseSensitive) {
    std::string lower = GetParam().placeholder;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A placeholder with no upper-case letters would be unchanged by lowering, which would prove
    // nothing.
    if (lower == GetParam().placeholder) GTEST_SKIP() << "already lower case";
    EXPECT_EQ(expandA(lower), lower);
}

INSTANTIATE_TEST_SUITE_P(AllRows, ExpandRowTest, ::testing::ValuesIn(kRows));

// None of these is a placeholder: %PATH% is a percent form, which environment variables do not
// use; ${} has no name; and $VELTO_EXEDIR lacks braces. With no replacement, nothing is logged.
TEST_F(ExpandTest, TextWithoutPlaceholdersIsUnchangedAndLogsNothing) {
    EXPECT_EQ(expandW(L"-Xmx512m %PATH% ${} $VELTO_EXEDIR", {L"A=1"}), L"-Xmx512m %PATH% ${} $VELTO_EXEDIR");
    EXPECT_EQ(expandA("plain", {"A=1"}), "plain");
    EXPECT_TRUE(capturedLog().empty());
}

TEST_F(ExpandTest, RepeatedPlaceholderIsReplacedEverywhere) {
    EXPECT_EQ(expandW(L"${VELTO_EXEDIR}a.jar;${VELTO_EXEDIR}b.jar"), L"C:\\App\\a.jar;C:\\App\\b.jar");
    EXPECT_EQ(capturedLog().size(), 2u);
    // Each occurrence is replaced and logged on its own, so the first line still shows the second
    // ${VELTO_EXEDIR}.
    EXPECT_EQ(capturedLog()[0], L"expanding2 ${VELTO_EXEDIR} to C:\\App\\ in C:\\App\\a.jar;${VELTO_EXEDIR}b.jar.");
}

TEST_F(ExpandTest, LauncherDirectoryEndsWithABackslash) {
    // The value already ends in a backslash, so a text that adds its own gets two in a row;
    // nothing merges them.
    EXPECT_EQ(expandA("${launcher:sys.launcherDirectory}app.jar"), "C:\\App\\app.jar");
    EXPECT_EQ(expandA("${launcher:sys.launcherDirectory}\\app.jar"), "C:\\App\\\\app.jar");
}

// An empty value removes the placeholder instead of leaving it: four placeholders between brackets
// and bars leave "[|||]". bytes("") and clear() both give an empty value.
TEST_F(ExpandTest, ValuesNotYetKnownAreEmpty) {
    ExpandValuesW w = wideValues();
    w.launcherTempDirectory = ExpandValueW::bytes("");
    w.jvmHome = ExpandValueW::bytes("");
    EXPECT_EQ(expandW(L"[%VELTO_TEMPDIR%|${CORVOLANE_TEMPDIR}|${launcher:sys.jvmHome}|%CORVOLANE_JVM_HOME%]", {}, w),
              L"[|||]");
    ExpandValuesA a = narrowValues();
    a.launcherTempDirectory.clear();
    a.jvmHome.clear();
    EXPECT_EQ(expandA("[${launcher:sys.launcherTempDirectory}|${VELTO_JVM_HOME}]", {}, a), "[|]");
}

TEST_F(ExpandTest, InsertedTextIsSearchedByLaterRowsOnly) {
    ExpandValuesA a = narrowValues();
    // Row 9's value holds placeholders of an earlier row (3) and a later one (11).
    a.launcherDirectory = "%VELTO_TEMPDIR%+${VELTO_TEMPDIR}";
    // Row 3 has already run, so its inserted form stays; row 11 runs later and replaces its form.
    EXPECT_EQ(expandA("${VELTO_EXEDIR}", {}, a), "%VELTO_TEMPDIR%+C:\\Tmp\\vto1.tmp_dir9");
    // Values of fixed rows are searched by the environment pass.
    a.launcherDirectory = "${HOME}";
    // The fixed rows run before the environment pass, so the ${HOME} inserted by row 9 resolves to
    // /h.
    EXPECT_EQ(expandA("${VELTO_EXEDIR}", {"HOME=/h"}, a), "/h");
}

TEST_F(ExpandTest, EnvironmentVariableReachedAsSpelledAndUpperCasedOnly) {
    const std::vector<std::wstring> env = {L"Path=C:\\bin", L"OTHER=x"};
    // Path is found under its own spelling and as PATH, but not as path. %Path% stays because
    // environment variables are looked up only in the ${...} form.
    EXPECT_EQ(expandW(L"${Path}|${PATH}|${path}|%Path%", env), L"C:\\bin|C:\\bin|${path}|%Path%");
    EXPECT_EQ(expandA("${Path}|${PATH}|${path}", {"Path=C:\\bin"}), "C:\\bin|C:\\bin|${path}");
}

TEST_F(ExpandTest, EnvironmentEntriesSplitAtTheFirstEqualsSign) {
    // Entries without "=" are skipped; a value may hold further "=" signs.
    EXPECT_EQ(expandA("${A}|${B}|${JUNK}", {"JUNK", "A=x=y", "B="}), "x=y||${JUNK}");
    // The wide block splits entries the same way.
    EXPECT_EQ(expandW(L"${A}", {L"JUNK", L"A=x=y"}), L"x=y");
}

TEST_F(ExpandTest, EnvironmentIsSubstitutedInBlockOrder) {
    // The value of A holds ${B}: B comes later in the block, so it is expanded.
    EXPECT_EQ(expandA("${A}", {"A=[${B}]", "B=b"}), "[b]");
    // The other way round the earlier entry has already been handled.
    EXPECT_EQ(expandA("${B}", {"A=a", "B=[${A}]"}), "[${A}]");
}

// Each variable is handled once, in its turn, so the ${SELF} that its own value inserts is left
// alone.
TEST_F(ExpandTest, SelfReferentialVariableExpandsOnce) {
    EXPECT_EQ(expandA("${SELF}", {"SELF=${SELF};x"}), "${SELF};x");
    EXPECT_EQ(expandW(L"${SELF}", {L"SELF=${SELF};x"}), L"${SELF};x");
    EXPECT_EQ(expandA("${Self}", {"Self=${Self};x"}), "${Self};x");
    // One line per call: the log accumulates across the three calls because SetUp alone clears it.
    EXPECT_EQ(capturedLog().size(), 3u);
}

TEST_F(ExpandTest, EnvironmentLogLinesUseTheWidthOfTheText) {
    expandW(L"a${V}", {L"V=1"});
    expandA("b${V}", {"V=2"});
    // Both lines land in the same wide log, the narrow call's line widened.
    EXPECT_EQ(capturedLog(), (std::vector<std::wstring>{L"expanding2 ${V} to 1 in a1.", L"expanding2 ${V} to 2 in b2."}));
}

TEST_F(ExpandTest, NullEnvironmentExpandsTheFixedRowsOnly) {
    std::string text = "${VELTO_EXEDIR}${X}";
    // A null block skips the environment pass. No capacity is given, so the default applies.
    expandTextA(text, narrowValues(), nullptr);
    EXPECT_EQ(text, "C:\\App\\${X}");
}

// Growth stops at the capacity of the caller's text; shrinking never stops.
struct CapacityCase {
    const char* what;
    // The text may grow only to capacity - 1 characters; in the first two cases 9 characters fit
    // and 10 do not.
    size_t capacity;
    std::string text;
    std::vector<std::string> env;
    std::string expected;
    // Tells whether the last log line must be the "ERROR: expansion stopped at" line.
    bool stops;
};

std::string repeated(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

// Worked example: capacity 16 allows 15 characters. "${A}|${A}|${B}" has 14; the first ${A} gives
// 15 and the second would give 16, so expansion ends there and ${B} stays, even though it would
// shrink. The tempDir case starts at 300 × 24 = 7200 characters and shrinks by 8 per replacement
// to 4800. With BIG at 1000 characters, the second replacement would reach 2000 characters, over
// 1999.
const CapacityCase kCapacityCases[] = {
    {"growth up to capacity - 1 fits", 10, "${X}", {"X=123456789"}, "123456789", false},
    {"one character more does not", 10, "${X}", {"X=1234567890"}, "${X}", true},
    {"the stop keeps earlier replacements and ends the expansion",
     16, "${A}|${A}|${B}", {"A=aaaaa", "B=b"}, "aaaaa|${A}|${B}", true},
    {"a fixed row stops the same way", 25, "%VELTO_EXEDIR%${VELTO_TEMPDIR}${X}", {"X=1"},
     "C:\\App\\${VELTO_TEMPDIR}${X}", true},
    {"shrinking replacements are made in a text beyond the capacity", 8, "${LONGNAME}${LONGNAME}",
     {"LONGNAME=x"}, "xx", false},
    {"a text beyond the capacity does not grow", 8, "${X}abcdefghij", {"X=yyyyy"}, "${X}abcdefghij", true},
    {"the capacity of the configuration texts", 6000, repeated("${launcher:sys.tempDir};", 300), {},
     repeated("C:\\Users\\u\\Temp;", 300), false},
    {"the capacity of the application arguments", 2000, "${BIG}${BIG}", {"BIG=" + std::string(999, 'v')},
     std::string(1998, 'v'), false},
    {"one more in the application arguments", 2000, "${BIG}${BIG}", {"BIG=" + std::string(1000, 'v')},
     std::string(1000, 'v') + "${BIG}", true},
    {"the capacity of a VM options line", 30000, repeated("${B}", 3), {"B=" + std::string(9999, 'b')},
     std::string(29997, 'b'), false},
};

class ExpandCapacityTest : public ::testing::TestWithParam<CapacityCase> {
protected:
    void SetUp() override { clearCapturedLog(); }
};

TEST_P(ExpandCapacityTest, NarrowText) {
    const CapacityCase& c = GetParam();
    std::string text = c.text;
    const std::string block = blockA(c.env);
    expandTextA(text, narrowValues(), block.c_str(), c.capacity);
    EXPECT_EQ(text, c.expected);
    // Every case logs at least one line, so the last line is either the stop message or an
    // "expanding2" line.
    ASSERT_FALSE(capturedLog().empty());
    // rfind with position 0 succeeds only when the line starts with the prefix.
    EXPECT_EQ(capturedLog().back().rfind(L"ERROR: expansion stopped at ", 0) == 0, c.stops) << capturedLog().back();
}

TEST_P(ExpandCapacityTest, WideText) {
    const CapacityCase& c = GetParam();
    std::vector<std::wstring> env;
    // Every case text is ASCII, so widening keeps the lengths and the capacities comparable.
    for (const std::string& e : c.env) env.push_back(widenBytes(e));
    std::wstring text = widenBytes(c.text);
    const std::wstring block = blockW(env);
    expandTextW(text, wideValues(), block.c_str(), c.capacity);
    EXPECT_EQ(text, widenBytes(c.expected));
    ASSERT_FALSE(capturedLog().empty());
    EXPECT_EQ(capturedLog().back().rfind(L"ERROR: expansion stopped at ", 0) == 0, c.stops) << capturedLog().back();
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpandCapacityTest, ::testing::ValuesIn(kCapacityCases));

TEST_F(ExpandTest, VariablesDoublingTheTextStopAtTheCapacity) {
    // Found by fuzzing (tests/fuzz/corpus/fuzz_texts): each value holds the
    // placeholder of the next variable twice, so the text doubled at every step.
    std::vector<std::string> env;
    // name < 'Z' gives the 25 variables A to Y. Each value is the next variable's placeholder
    // twice, and since block order is followed, each step doubles the count.
    for (char name = 'A'; name < 'Z'; ++name)
        env.push_back(std::string(1, name) + "=${" + char(name + 1) + "}${" + char(name + 1) + "}");
    const std::string text = expandA("${A}", env);
    // Ten steps give 1024 placeholders of 4 characters; the eleventh step grows
    // the text by 4 per replacement until the next one would pass 5999.
    EXPECT_EQ(text.size(), 5996u);
    EXPECT_EQ(text.substr(0, 8), "${L}${L}");
    EXPECT_EQ(text.substr(text.size() - 8), "${K}${K}");
    // 1 + 2 + ... + 512 = 1023 lines for A to J; 475 for ${K}, since 4096 + 4 × 475 = 5996 and one
    // more would make 6000; and one stop line.
    ASSERT_EQ(capturedLog().size(), 1023u + 475u + 1u);
    EXPECT_EQ(capturedLog().back(), L"ERROR: expansion stopped at ${K}: the text would grow beyond 5999 characters.");
}

TEST_F(ExpandTest, LogLinesShowTheWholeTextUntilFourCapacitiesOfItHaveBeenShown) {
    // Capacity 40: 160 characters of text in the log. Each replacement shortens
    // the text by 3: the lines show 36, 33, 30, 27 and 24 characters (150), then
    // only the length, also where it would fit again.
    std::string text = repeated("${E}", 9) + "abc";
    // The text starts at 39 characters, just under the capacity, and every replacement shrinks it.
    const std::string block = blockA({"E=x"});
    expandTextA(text, narrowValues(), block.c_str(), 40);
    EXPECT_EQ(text, "xxxxxxxxxabc");
    ASSERT_EQ(capturedLog().size(), 9u);
    EXPECT_EQ(capturedLog()[0], widenBytes("expanding2 ${E} to x in x" + repeated("${E}", 8) + "abc."));
    EXPECT_EQ(capturedLog()[4], widenBytes("expanding2 ${E} to x in xxxxx" + repeated("${E}", 4) + "abc."));
    // The sixth line would add 21 to the 150 characters already shown, passing 160, so it shows
    // only the length; the later lines stay in that form down to the final 12.
    EXPECT_EQ(capturedLog()[5], L"expanding2 ${E} to x in [21 characters].");
    EXPECT_EQ(capturedLog()[8], L"expanding2 ${E} to x in [12 characters].");
}

TEST_F(ExpandTest, BytesAboveAsciiWidenToTheSameCodeUnit) {
    ExpandValuesW w = wideValues();
    // Each byte above 0x7F becomes the code unit with the same value; no multibyte decoding takes
    // place.
    w.launcherDirectory = ExpandValueW::bytes("C:\\PROGRA~1\\\xE9t\xE9\\");
    EXPECT_EQ(expandW(L"${VELTO_EXEDIR}", {}, w), std::wstring(L"C:\\PROGRA~1\\\u00e9t\u00e9\\"));
}

}  // namespace
