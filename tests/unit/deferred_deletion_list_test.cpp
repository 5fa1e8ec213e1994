// The deletion list of the deferred-deletion mode: sections, the option line,
// the two texts up to their markers, line ends, overlong lines and the rules
// for texts and launcher temporary items.
#include "DeferredDeletionList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// UTF-16LE bytes of the text, as the Java side writes the list.
std::string le(const std::u16string& text) {
    // Low byte first: u'C' (0x43) gives 0x43, then 0x00.
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xff));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Keeps only the low bits of each unit, so expectations can be written as ASCII strings; non-ASCII
// text has to be narrowed the same way on both sides, as the last list case does.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::vector<std::string> narrow(const std::vector<std::u16string>& texts) {
    std::vector<std::string> out;
    for (const std::u16string& t : texts) out.push_back(narrow(t));
    return out;
}

// Expected sections of one list; semaphore is nullopt where the parser should report none.
struct ListCase {
    const char* name;
    std::u16string text;
    std::optional<std::string> semaphore;
    std::string option;
    std::string question;
    std::string warning;
    std::vector<std::string> files;
    std::vector<std::string> directories;
};

class DeletionListSections : public ::testing::TestWithParam<ListCase> {};

TEST_P(DeletionListSections, ParsesAsTheModeReadsIt) {
    const ListCase& c = GetParam();
    const DeletionList list = parseDeletionList(le(c.text));
    // A present semaphore is narrowed and a missing one compares as nullopt, so absent and empty
    // stay distinct.
    EXPECT_EQ(list.semaphore ? std::optional<std::string>(narrow(*list.semaphore)) : std::nullopt, c.semaphore);
    EXPECT_EQ(narrow(list.option), c.option);
    EXPECT_EQ(narrow(list.question), c.question);
    EXPECT_EQ(narrow(list.warning), c.warning);
    EXPECT_EQ(narrow(list.files), c.files);
    EXPECT_EQ(narrow(list.directories), c.directories);
}

// The cases fix the layout: semaphore line, option line, question lines up to a line starting with
// EOSMARKER, warning lines up to the next such line, file paths up to the first empty line, then
// directories with empty lines skipped. Anything after a marker on its line is dropped. Texts keep
// their line ends and CRs, while semaphore, option and path lines lose every CR before the LF. A
// leading empty line leaves no semaphore and moves each line one section on, so sem becomes the
// option.
INSTANTIATE_TEST_SUITE_P(
    Lists, DeletionListSections,
    ::testing::Values(
        ListCase{"complete",
                 u"Local\\sem\nreboot_deletion\nReboot now?\nEOSMARKER\nReboot failed.\nEOSMARKER\n"
                 u"C:\\a\\x.txt\nC:\\a\\y.txt\n\nC:\\a\\sub\nC:\\a\n",
                 "Local\\sem", "reboot_deletion", "Reboot now?\n", "Reboot failed.\n",
                 {"C:\\a\\x.txt", "C:\\a\\y.txt"}, {"C:\\a\\sub", "C:\\a"}},
        ListCase{"crlf_ends_keep_their_cr_in_texts_only",
                 u"sem\r\nforce_reboot\r\nline one\r\nline two\r\nEOSMARKER\r\nEOSMARKER\r\nC:\\f\r\n\r\nC:\\d\r\n",
                 "sem", "force_reboot", "line one\r\nline two\r\n", "", {"C:\\f"}, {"C:\\d"}},
        ListCase{"empty_texts_and_more_empty_lines_among_directories",
                 u"sem\nnone\nEOSMARKER\nEOSMARKER\nC:\\f\n\nC:\\d1\n\n\nC:\\d2", "sem", "none", "", "",
                 {"C:\\f"}, {"C:\\d1", "C:\\d2"}},
        ListCase{"empty_lines_inside_a_text_are_text",
                 u"sem\nx\nfirst\n\nlast\nEOSMARKERS and more\n\nwarn\nEOSMARKER\nC:\\f\n", "sem", "x",
                 "first\n\nlast\n", "\nwarn\n", {"C:\\f"}, {}},
        ListCase{"a_marker_counts_only_at_the_start_of_a_line",
                 u"sem\nx\nsee EOSMARKER\nEOSMARKER\nEOSMARKER\n", "sem", "x", "see EOSMARKER\n", "", {}, {}},
        ListCase{"the_file_ends_inside_the_question", u"sem\nforce_reboot\nReboot?", "sem", "force_reboot",
                 "Reboot?", "", {}, {}},
        ListCase{"an_empty_line_before_the_semaphore_shifts_every_section",
                 u"\nsem\nEOSMARKER\nEOSMARKER\nC:\\f\n", std::nullopt, "sem", "", "", {"C:\\f"}, {}},
        ListCase{"an_empty_line_after_the_semaphore_leaves_no_option",
                 u"sem\n\nC:\\f\n\nC:\\d\n", "sem", "", "", "", {"C:\\f"}, {"C:\\d"}},
        ListCase{"several_crs_before_the_lf_all_go", u"sem\r\r\nx\nEOSMARKER\nEOSMARKER\nC:\\f\r\r\n", "sem", "x",
                 "", "", {"C:\\f"}, {}},
        ListCase{"empty_list", u"", std::nullopt, "", "", "", {}, {}},
        ListCase{"non_ascii_paths_stay_utf16",
                 u"sem\nx\nEOSMARKER\nEOSMARKER\nC:\\\u0418\u0432\u0430\u043d\\f.txt\n", "sem", "x", "", "",
                 {narrow(u"C:\\\u0418\u0432\u0430\u043d\\f.txt")}, {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(DeletionList, OptionLinesDecideTheRebootFlags) {
    struct Case {
        std::u16string option;
        bool force, rebootDeletion;
    };
    // Only exact matches count: a trailing space or different capitals gives neither flag.
    for (const Case& c : {Case{u"force_reboot", true, true}, Case{u"reboot_deletion", false, true},
                          Case{u"reboot_deletion ", false, false}, Case{u"Force_Reboot", false, false},
                          Case{u"none", false, false}}) {
        const DeletionList list = parseDeletionList(le(u"sem\n" + c.option + u"\nEOSMARKER\nEOSMARKER\n"));
        EXPECT_EQ(list.forceReboot(), c.force) << narrow(c.option);
        // force_reboot implies rebootDeletion.
        EXPECT_EQ(list.rebootDeletion(), c.rebootDeletion || c.force) << narrow(c.option);
    }
    // A list that never reaches its option line allows nothing.
    const DeletionList shifted = parseDeletionList(le(u"sem\n\nforce_reboot\n"));
    EXPECT_FALSE(shifted.forceReboot());
    EXPECT_FALSE(shifted.rebootDeletion());
    // An empty option line means no texts are read and the following lines are paths, so
    // force_reboot is taken as a file.
    EXPECT_EQ(narrow(shifted.files), std::vector<std::string>{"force_reboot"});
}

TEST(DeletionList, AnOddLastByteIsNoUnit) {
    std::string bytes = le(u"sem\nx\nEOSMARKER\nEOSMARKER\nC:\\f");
    // 0x41 alone is half a unit and must not be added to the last path.
    bytes.push_back('\x41');
    EXPECT_EQ(narrow(parseDeletionList(bytes).files), std::vector<std::string>{"C:\\f"});
}

TEST(DeletionList, PathLinesTooLongForTheLineBufferNameNothing) {
    const std::u16string head = u"sem\nx\nEOSMARKER\nEOSMARKER\n";
    // 8190 units and the LF fill the buffer; one more unit and the line would
    // be read in pieces, the second of them a relative path.
    const std::u16string fits = u"C:\\" + std::u16string(8187, u'a');
    // 8191 units, one more than fits together with its LF.
    const std::u16string tooLong = u"C:\\" + std::u16string(8188, u'b');
    const DeletionList list = parseDeletionList(le(head + fits + u"\n" + tooLong + u"\nC:\\next\n\nC:\\d\n"));
    // The overlong line and every piece of it are dropped, and the next line is read normally.
    ASSERT_EQ(list.files.size(), 2u);
    EXPECT_EQ(list.files[0], fits);
    EXPECT_EQ(narrow(list.files[1]), "C:\\next");
    EXPECT_EQ(narrow(list.directories), std::vector<std::string>{"C:\\d"});
    // Without a LF at the end of the file the line may be one unit longer.
    const std::u16string last = u"C:\\" + std::u16string(8188, u'c');
    // 8191 units with no LF still fit.
    EXPECT_EQ(parseDeletionList(le(head + last)).files, std::vector<std::u16string>{last});
}

TEST(DeletionList, TextsAreCutToTheirBuffer) {
    const std::u16string longLine(9000, u'q');
    const DeletionList list = parseDeletionList(le(u"sem\nx\n" + longLine + u"\nEOSMARKER\nshort\nEOSMARKER\n"));
    // The question keeps the first kDeletionLineUnits - 1 units of the 9000 and loses the rest of
    // that line, its line end included; the warning after the marker is read normally.
    EXPECT_EQ(list.question, std::u16string(kDeletionLineUnits - 1, u'q'));
    EXPECT_EQ(narrow(list.warning), "short\n");
}

TEST(DeletionList, TextsOfFiveCharactersOrFewerCountAsAbsent) {
    // The limit counts UTF-16 units including line ends: Sure plus LF has five units and is
    // hidden, while Sure? plus LF has six and is shown.
    for (const auto& [text, shown] : std::vector<std::pair<std::u16string, bool>>{
             {u"", false}, {u"Sure?", false}, {u"Sure\n", false}, {u"Sure?\n", true}, {u"Reboot?", true}})
        EXPECT_EQ(deletionTextShown(text), shown) << narrow(text);
}

TEST(DeletionList, LauncherTemporaryItemsNeedBothMarks) {
    // Both vto and .tmp_dir must appear, with the case as given. Paths inside such a directory
    // count, and vto may be a directory name rather than the item's own prefix.
    for (const auto& [path, temporary] : std::vector<std::pair<std::u16string, bool>>{
             {u"C:\\Temp\\vto123.tmp_dir", true},
             {u"C:\\Temp\\vto123.tmp_dir\\jre\\bin\\jvm.dll", true},
             {u"C:\\vto\\x.tmp_dir", true},
             {u"C:\\Temp\\e4j123.tmp_dir", false},
             {u"C:\\Temp\\vto123.tmp", false},
             {u"C:\\Temp\\VTO123.TMP_DIR", false}})
        EXPECT_EQ(isLauncherTemporaryItem(path), temporary) << narrow(path);
}

}  // namespace
