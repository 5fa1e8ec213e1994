/*
 * Table tests for base/CommandLine.h: how splitCommandLine cuts a command-line string into
 * elements, when takeLogSwitch finds and removes a log switch, and at which index findTempSwitch
 * finds the temp switch.
 */
#include <gtest/gtest.h>

#include "base/CommandLine.h"

namespace {

struct SplitCase {
    const wchar_t* text;
    std::vector<std::wstring> expected;
};

// Each SplitCase is split into a fresh ArgumentList and compared element by element, including
// empty elements.
class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GivesElements) {
    ArgumentList list;
    splitCommandLine(GetParam().text, list);
    EXPECT_EQ(list, GetParam().expected);
}

// The rows set the rules. Only spaces separate elements. Either quote character opens a quoted
// part, and only the same character closes it. Text before an opening quote joins the element, but
// a closing quote ends it ("\"a\"b" gives a and b). An unterminated quote runs to the end.
// Backslashes are never escapes, and empty input gives no elements.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLine,
    ::testing::Values(
        SplitCase{L"\"C:\\Program Files\\setup.exe\" -Dx=\"a b\" 'c d'e",
                  {L"C:\\Program Files\\setup.exe", L"-Dx=a b", L"c d", L"e"}},
        SplitCase{L"a  b", {L"a", L"b"}},                      // two spaces: no empty element
        SplitCase{L"a \"\" b", {L"a", L"", L"b"}},              // adjacent quotes: one empty element
        SplitCase{L"\"a b\"", {L"a b"}},
        SplitCase{L"\"a\"b", {L"a", L"b"}},                     // closing quote ends the element
        SplitCase{L"x \"unterminated rest", {L"x", L"unterminated rest"}},
        SplitCase{L"'it\"s' x", {L"it\"s", L"x"}},              // other quote is ordinary inside
        SplitCase{L"\"say 'hi'\"", {L"say 'hi'"}},
        SplitCase{L"a\tb c\\d", {L"a\tb", L"c\\d"}},            // tabs and backslashes are ordinary
        SplitCase{L" lead", {L"lead"}},
        SplitCase{L"trail ", {L"trail"}},
        SplitCase{L"", {}},
        SplitCase{L"p'q r's", {L"pq r", L"s"}},                 // text before the quote joins the element
        SplitCase{L"a\"b c\" d", {L"ab c", L"d"}}));

// The switch is taken only as element one, right after the program name, in "-" or "/" form, with
// the cvl or vto spelling and in lowercase only. When it is taken, it is removed and the other
// elements keep their order. A list holding only the switch takes nothing.
TEST(LogSwitch, CountsOnlyAsFirstArgument) {
    struct Case {
        ArgumentList in;
        bool taken;
        ArgumentList out;
    };
    const Case cases[] = {
        {{L"setup.exe", L"-create-cvl-log", L"-q"}, true, {L"setup.exe", L"-q"}},
        {{L"setup.exe", L"/create-vto-log"}, true, {L"setup.exe"}},
        {{L"setup.exe", L"-create-vto-log"}, true, {L"setup.exe"}},
        {{L"setup.exe", L"/create-cvl-log"}, true, {L"setup.exe"}},
        {{L"setup.exe", L"-q", L"-create-cvl-log"}, false, {L"setup.exe", L"-q", L"-create-cvl-log"}},
        {{L"setup.exe", L"-CREATE-CVL-LOG"}, false, {L"setup.exe", L"-CREATE-CVL-LOG"}},
        {{L"-create-cvl-log"}, false, {L"-create-cvl-log"}},
    };
    for (const Case& c : cases) {
        ArgumentList list = c.in;
        // Streaming the last input element labels which row failed.
        EXPECT_EQ(takeLogSwitch(list), c.taken) << c.in.back();
        EXPECT_EQ(list, c.out);
    }
}

// Unlike the log switch, any position counts here, element zero included. The result is the index
// of the first match, or -1 when there is none. Matching is case-sensitive, so "-TEMP" is not
// found.
TEST(TempSwitch, FirstOccurrenceIncludingElementZero) {
    EXPECT_EQ(findTempSwitch({L"-temp", L"x"}), 0);
    EXPECT_EQ(findTempSwitch({L"setup", L"/temp", L"a", L"-temp", L"b"}), 1);
    EXPECT_EQ(findTempSwitch({L"setup", L"-TEMP", L"a"}), -1);
}

}  // namespace
