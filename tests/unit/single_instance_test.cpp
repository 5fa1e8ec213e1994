#include <gtest/gtest.h>

#include <string>

#include "jvm/SingleInstanceText.h"

namespace {

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }  // ASCII only

TEST(SingleInstanceText, NamesOfSemaphoreAndMailslot) {
    EXPECT_EQ(semaphorePrefix(false) + mangledPath("c:\\program files\\app\\setup.exe"),
              "Local\\c:_program_files_app_setup.exe");
    EXPECT_EQ(semaphorePrefix(true) + mangledPath("\\\\server\\share\\a b\\u.exe"), "Global\\__server_share_a_b_u.exe");
    // Bytes above 0x7F (a code page's letters) stay as they are.
    EXPECT_EQ(mangledPath("c:\\\xe9t\xe9 \\x"), "c:_\xe9t\xe9__x");
    EXPECT_EQ(mailslotName(0), "\\\\.\\mailslot\\corvolane_notification_0");
    EXPECT_EQ(mailslotName(4294967295u), "\\\\.\\mailslot\\corvolane_notification_4294967295");
}

TEST(SingleInstanceText, CommandLineTail) {
    struct Case {
        const wchar_t* line;
        const wchar_t* tail;
    };
    const Case cases[] = {
        {L"\"C:\\App Dir\\uninstall.exe\" -q -x", L"-q -x"},
        {L"\"C:\\App Dir\\uninstall.exe\"   -q  \"a b\" ", L"-q  \"a b\" "},  // as typed, after the blanks
        {L"C:\\App\\uninstall.exe -q", L"-q"},
        {L"\"C:\\App\\uninstall.exe\"", L""},
        {L"C:\\App\\uninstall.exe", L""},
        {L"C:\\App\\uninstall.exe   ", L""},
        {L"\"C:\\App Dir\\uninstall.exe -q -x", L""},  // the quote is never closed
        {L"\"C:\\App\\un\"install.exe -q", L"-q"},       // the name runs on to the first blank
        {L"\"C:\\App\\uninstall.exe\"-q -x", L"-x"},
        {L"uninstall.exe\t-q", L""},                       // only the space separates
        {L"", L""},
        {L"\"\" -q", L"-q"},
    };
    for (const Case& c : cases) EXPECT_EQ(commandLineTail(c.line), c.tail) << narrow(c.line);
}

TEST(SingleInstanceText, MessageIsUtf16WithoutTerminatorAndMarkerForEmptyTail) {
    EXPECT_EQ(notificationMessage(L"-q \x0436"), std::string("-\0q\0 \0\x36\x04", 8));
    const std::string marker = notificationMessage(L"");
    ASSERT_EQ(marker.size(), 48u);
    std::string expected;
    for (char c : std::string("__cvl_empty_command_line")) expected += std::string{c, '\0'};
    EXPECT_EQ(marker, expected);

    auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    EXPECT_TRUE(isEmptyCommandLineMarker(bytes(marker), marker.size()));
    // The marker typed as a real tail is the same message: indistinguishable by design.
    EXPECT_TRUE(isEmptyCommandLineMarker(bytes(notificationMessage(L"__cvl_empty_command_line")), 48));
    const std::string longer = notificationMessage(L"__cvl_empty_command_line ");
    EXPECT_FALSE(isEmptyCommandLineMarker(bytes(longer), longer.size()));
    EXPECT_FALSE(isEmptyCommandLineMarker(bytes(marker), 47));
    std::string changed = marker;
    changed[47] = '\x01';  // a high byte differs: another code unit
    EXPECT_FALSE(isEmptyCommandLineMarker(bytes(changed), changed.size()));
    const std::string narrowMarker = "__cvl_empty_command_line";
    EXPECT_FALSE(isEmptyCommandLineMarker(bytes(narrowMarker), narrowMarker.size()));
}

TEST(SingleInstanceText, ZeroByteReadOutcome) {
    struct Case {
        bool succeeded;
        uint32_t error;
        MailslotWait wait;
        bool didNotWait;
    };
    const Case cases[] = {
        {false, 122, MailslotWait::Message, false},  // Windows: a message is there
        {false, 109, MailslotWait::Message, true},   // Wine: returns at once, message or not
        {true, 0, MailslotWait::Message, false},     // took a message of no bytes
        {false, 6, MailslotWait::Failed, false},     // invalid handle
        {false, 5, MailslotWait::Failed, false},
        {false, 995, MailslotWait::Failed, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyMailslotWait(c.succeeded, c.error), c.wait) << c.error;
        EXPECT_EQ(zeroByteReadDidNotWait(c.succeeded, c.error), c.didNotWait) << c.error;
    }
}

}  // namespace
