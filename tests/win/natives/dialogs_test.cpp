// The native dialogs through the stand-in JVM, shown for real and driven from
// a thread of the test as a user would: the task dialog (custom buttons, the
// verification box, closing), the file dialogs (check boxes, filters, a typed
// file name, cancelling, the save dialog's one path), the window-handle bridge,
// and the object picker, whose dialog Wine does not have.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "JreKit.h"
#include "KitChild.h"
#include "NativesHarness.h"
#include "dialog_driver.h"

namespace {

using namespace dialog_driver;

// The launcher initialises the common controls at start, which loads them
// before any native runs; this executable (and so the harness's child) does
// the same.
const bool commonControlsLoaded = (InitCommonControls(), true);

// Turns text into a JSON string literal through the harness. Titles, folder paths and labels go
// through it before they are spliced into script lines and into the expected results.
std::string quoted(const std::wstring& text) { return natives_harness::jsonString(text); }

// A title of this test alone, so that the driver finds its dialog only.
std::wstring uniqueTitle(const wchar_t* stem) {
    static int sequence = 0;
    // The counter grows on every call and is joined to the process id, so no two calls in one
    // process give the same title. For example, "Task 4242-1" and then "Task 4242-2" for two cases
    // in a row.
    return std::wstring(stem) + L" " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++sequence);
}

TEST(WinGuiHelper, CallsTheMethodOnTheObjectAndKeepsTheMethodOnceFound) {
    // Five getHwnd0 calls run here; the window line is not a native call and is not counted. Only
    // the second call names the method. The third call can give 17 only if the native kept that
    // method, and the fourth has a method but no object.
    const natives_harness::Run run = natives_harness::runScript(
        "native WinGuiHelper.getHwnd0 [null, {\"Peer\": 1}]\n"
        "native WinGuiHelper.getHwnd0 [{\"Method\": \"jrekit/Peer.hwnd()J\"}, {\"Peer\": 4660}]\n"
        "native WinGuiHelper.getHwnd0 [null, {\"Peer\": 17}]\n"
        "native WinGuiHelper.getHwnd0 [{\"Method\": \"jrekit/Peer.hwnd()J\"}, null]\n"
        "window show Frame\n"
        "native WinGuiHelper.getHwnd0 [null, {\"Window\": \"Frame\"}]\n",
        {"WinGuiHelper"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 5u);
    EXPECT_EQ(run.calls[0].result(), "0");     // no method yet
    EXPECT_EQ(run.calls[1].result(), "4660");
    EXPECT_EQ(run.calls[2].result(), "17");    // the method kept from the call before
    EXPECT_EQ(run.calls[3].result(), "0");     // no object to call it on
    const std::string frame = run.calls[4].result();
    EXPECT_NE(frame, "0");
    // The harness records the window argument as a peer object. Its recorded args must carry the
    // same number that came back, which ties the result to the frame's own peer.
    EXPECT_NE(run.calls[4].args().find("{\"Peer\":" + frame + "}"), std::string::npos) << run.calls[4].line;
}

// ---- task dialog --------------------------------------------------------------------

struct TaskDialogSeen {
    // The driver's callback fills these in while the dialog is open. They are checked only after
    // the driver's scope has closed.
    bool found = false;
    std::vector<std::wstring> buttons;  // texts of the custom buttons 101, 102, ...
    // True when button 102 has the default push-button style. The script's last argument, default
    // index 1, should select that button.
    bool defaultIsSecond = false;
    bool hasInstruction = false;
    bool ownedByFrame = false;
    // What tick reported for the verification box. It stays false in the cases that leave the box
    // alone.
    bool verified = false;
};

// How the callback dismisses the dialog: a click on custom button 101 or 102, or a posted
// WM_CLOSE.
enum class Close { Button1, Button2, CloseBox };

struct TaskCase {
    const char* what;
    const char* owner;  // JSON: the frame's handle, 0 or -1 (both no owner)
    int flags;
    bool verify;
    Close close;
    // The value show0 must return. Across the cases below, it is 1 for the first button, 1000 for
    // the close box, and negated when the verification box was ticked. So the second button with
    // the box ticked gives -2.
    int expected;
};

// Names the value stored by the script's "keep frame" line, that is, the handle getHwnd0 returned
// for the frame.
constexpr const char* kFrame = "{\"Kept\": \"frame\"}";

TEST(VistaTaskDialog, ResultCodesOfButtonsClosingAndTheVerificationBox) {
    // Only the close-box cases pass TDF_ALLOW_DIALOG_CANCELLATION in flags. Owner "0" and owner
    // "-1" are both expected to leave the dialog without an owner.
    const TaskCase cases[] = {
        {"second custom button, verification box checked", kFrame, 0, true, Close::Button2, -2},
        {"first custom button", kFrame, 0, false, Close::Button1, 1},
        {"first custom button without an owner", "0", 0, false, Close::Button1, 1},
        {"close box", kFrame, TDF_ALLOW_DIALOG_CANCELLATION, false, Close::CloseBox, 1000},
        {"close box, verification box checked, owner -1", "-1", TDF_ALLOW_DIALOG_CANCELLATION, true, Close::CloseBox,
         -1000},
    };
    for (const TaskCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh title, so the driver can only match the dialog of this case and
        // not one left over from the case before.
        const std::wstring title = uniqueTitle(L"Task");
        TaskDialogSeen seen;
        natives_harness::Run run;
        {
            // The callback gets the dialog's handle once the driver has found the dialog by its
            // title. It records what it sees, then dismisses the dialog so that show0 can return
            // and the script can finish.
            Driver driver(title, [&](HWND dialog) {
                seen.found = true;
                // Custom buttons are numbered from 101. The loop probes three ids, so an
                // unexpected third button would land in buttons and fail the comparison after the
                // run.
                for (int id = 101; id < 104; ++id)
                    if (const HWND button = findControlById(dialog, id)) seen.buttons.push_back(windowText(button));
                // The low four bits of a button's style hold its type. BS_DEFPUSHBUTTON there
                // marks the default button.
                if (const HWND second = findControlById(dialog, 102))
                    seen.defaultIsSecond = (GetWindowLongW(second, GWL_STYLE) & 0xf) == BS_DEFPUSHBUTTON;
                // The instruction text is searched among all controls rather than looked up by id.
                for (const Control& control : controls(dialog))
                    seen.hasInstruction = seen.hasInstruction || control.text == L"Pick one";
                // With no owner, GetWindow gives no window and the title stays empty. That makes
                // ownedByFrame false for both the "0" owner and the "-1" owner.
                wchar_t ownerTitle[64] = L"";
                GetWindowTextW(GetWindow(dialog, GW_OWNER), ownerTitle, 64);
                seen.ownedByFrame = std::wstring(ownerTitle) == L"Frame";
                // The box is ticked before the dialog closes, so its state is part of the result.
                if (c.verify) seen.verified = tick(findControl(dialog, L"Button", L"Do not ask again"));
                // Posting returns at once, without the callback waiting for the dialog to handle
                // the close.
                if (c.close == Close::CloseBox) PostMessageW(dialog, WM_CLOSE, 0, 0);
                else click(findControlById(dialog, c.close == Close::Button1 ? 101 : 102));
            });
            // The script shows a frame, gets its handle, keeps it as "frame", then calls show0
            // with the owner, title, instruction, content, flags, the verification text, the two
            // button texts and default index 1. show0 returns only once the callback has dismissed
            // the dialog.
            run = natives_harness::runScript(
                "window show Frame\n"
                "native WinGuiHelper.getHwnd0 [{\"Method\": \"jrekit/Peer.hwnd()J\"}, {\"Window\": \"Frame\"}]\n"
                "keep frame\n"
                "native VistaTaskDialog.show0 [" + std::string(c.owner) + ", " +
                    quoted(title) + ", \"Pick one\", \"Some content\", " + std::to_string(c.flags) +
                    ", 32516, 0, \"Do not ask again\", [\"Yes, go\", \"No, stop\"], 1]\n",
                {"WinGuiHelper", "VistaTaskDialog"});
        }
        ASSERT_TRUE(run.ok()) << run.failure;
        ASSERT_TRUE(seen.found);
        // The first call is getHwnd0 and the second is show0, whose result is the dialog's code.
        ASSERT_EQ(run.calls.size(), 2u);
        EXPECT_EQ(run.calls[1].result(), std::to_string(c.expected));
        EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"Yes, go", L"No, stop"}));
        EXPECT_TRUE(seen.defaultIsSecond) << "the default index 1 is button 102";
        EXPECT_TRUE(seen.hasInstruction);
        EXPECT_EQ(seen.verified, c.verify);
        // This compares pointers, not text. It is true only for the cases built with kFrame
        // itself, which are exactly the cases whose owner is the kept frame.
        EXPECT_EQ(seen.ownedByFrame, c.owner == kFrame);
        // A leak event would mean the native left something it allocated unreleased.
        EXPECT_TRUE(run.events("leak").empty());
    }
}

// ---- file dialogs -------------------------------------------------------------------

// A directory with a.txt and b.log in it, removed afterwards.
class Folder {
public:
    Folder() {
        // The folder is named after the process id, so runs in different processes do not share
        // it.
        path_ = kitchild::tempDirectory() + L"cvl-dialog-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
        for (const wchar_t* name : {L"a.txt", L"b.log"}) {
            // CREATE_ALWAYS empties any file left behind by an earlier run. The handle is closed
            // at once, so the files exist but are empty.
            const HANDLE file = CreateFileW((path_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
            CloseHandle(file);
        }
    }
    ~Folder() {
        // report.txt is the name typed in the save case and is removed in case it was ever
        // created. DeleteFileW on a missing file simply fails. RemoveDirectoryW succeeds only when
        // the folder is empty.
        for (const wchar_t* name : {L"a.txt", L"b.log", L"report.txt"}) DeleteFileW((path_ + L"\\" + name).c_str());
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& path() const { return path_; }
    std::wstring file(const wchar_t* name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

struct FileDialogSeen {
    bool found = false;
    // True when a visible "Options:" label stands over the check boxes.
    bool optionsGroup = false;
    std::vector<std::wstring> boxes;  // check box labels in order
    std::wstring fileType;            // the file type shown
    // The OK button's text. Every case expects "Take", the label passed to displayDialog0.
    std::wstring okLabel;
};

struct FileCase {
    const char* what;
    bool save;
    // FOS flags that the native adds to the dialog's options; clearOptions names the flags it
    // removes.
    int setOptions;
    int clearOptions;
    const char* defaultExtension;  // JSON
    // The filter selected when the dialog opens. In the cases, 1 shows "Logs", while 0 and -1 both
    // show "Texts".
    int filterIndex;
    std::vector<std::wstring> boxes;
    std::string states;            // JSON boolean[]
    std::vector<std::wstring> tick;  // labels to click
    std::wstring typed;            // file name typed, "" for none
    // Ends the dialog with Cancel instead of OK.
    bool cancel;
    // expected
    bool optionsGroup;
    std::wstring fileType;
    // The states array as the harness prints it after the call, in compact JSON with no spaces.
    std::string statesAfter;
    std::vector<std::wstring> paths;  // empty: null result
};

TEST(VistaFileChooser, ChoicesCheckBoxesAndFiltersComeBackOnlyWhenConfirmed) {
    const Folder folder;
    // First case: clicking Alpha and Beta toggles [true, false, true] to [false,true,true]. The
    // save case turns the typed "report" into report.txt through the default extension. Clearing
    // FOS_FILEMUSTEXIST lets the missing new.txt through. The Options group is expected with two
    // or three boxes but not with one.
    const FileCase cases[] = {
        {"open with three boxes in the Options group; two ticked over", false, 0, 0, "null", 1,
         {L"Alpha", L"Beta", L"Gamma"}, "[true, false, true]", {L"Alpha", L"Beta"}, L"a.txt", false,
         true, L"Logs", "[false,true,true]", {folder.file(L"a.txt")}},
        {"cancelled: the states stay as they were", false, 0, 0, "null", 0,
         {L"Alpha", L"Beta"}, "[false, false]", {L"Alpha"}, L"", true,
         true, L"Texts", "[false,false]", {}},
        {"save with one box, no group, default extension, no filter index", true, 0, 0, "\"txt\"", -1,
         {L"Alone"}, "[false]", {L"Alone"}, L"report", false,
         false, L"Texts", "[true]", {folder.file(L"report.txt")}},
        {"open of two files at once", false, FOS_ALLOWMULTISELECT, 0, "null", 0,
         {}, "[]", {}, L"\"a.txt\" \"b.log\"", false,
         false, L"Texts", "[]", {folder.file(L"a.txt"), folder.file(L"b.log")}},
        {"open of a file that does not exist once its option is cleared", false, 0, FOS_FILEMUSTEXIST, "null", -1,
         {}, "[]", {}, L"new.txt", false,
         false, L"Texts", "[]", {folder.file(L"new.txt")}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring title = uniqueTitle(L"Files");
        FileDialogSeen seen;
        natives_harness::Run run;
        {
            Driver driver(title, [&](HWND dialog) {
                seen.found = true;
                // Hidden controls are skipped, so only what the user would see is recorded.
                for (const Control& control : controls(dialog)) {
                    if (!control.visible) continue;
                    if (control.className == L"Static" && control.text == L"Options:") seen.optionsGroup = true;
                    // Every visible button other than OK and Cancel is taken to be a check box,
                    // and labels are collected in control order.
                    if (control.className == L"Button" && control.id != IDOK && control.id != IDCANCEL)
                        seen.boxes.push_back(control.text);
                    if (control.className == L"ComboBox") seen.fileType = control.text;
                }
                seen.okLabel = windowText(findControlById(dialog, IDOK));
                // Each click toggles a box. The typed name goes into the edit field before OK or
                // Cancel is pressed.
                for (const std::wstring& label : c.tick) click(findControl(dialog, L"Button", label));
                if (!c.typed.empty()) setText(findControl(dialog, L"Edit"), c.typed);
                click(findControlById(dialog, c.cancel ? IDCANCEL : IDOK));
            });
            std::string labels = "[";
            // The separator is added once labels holds more than "[". For example, {Alpha, Beta}
            // becomes ["Alpha", "Beta"].
            for (const std::wstring& box : c.boxes) labels += (labels.size() > 1 ? ", " : "") + quoted(box);
            labels += "]";
            // initialize0 runs first, so calls[1] is displayDialog0. Its arguments are: owner 0,
            // the title, the OK label "Take", the start folder, the options to set and clear, the
            // save flag, the default extension, the filter names and patterns, the filter index,
            // the box labels and their states.
            run = natives_harness::runScript(
                "native VistaFileChooser.initialize0\n"
                "native VistaFileChooser.displayDialog0 [0, " + quoted(title) + ", \"Take\", " + quoted(folder.path()) +
                    ", null, " + std::to_string(c.setOptions) + ", " + std::to_string(c.clearOptions) + ", " +
                    (c.save ? "true" : "false") + ", " + c.defaultExtension +
                    ", [\"Texts\", \"Logs\"], [\"*.txt\", \"*.log\"], " + std::to_string(c.filterIndex) + ", " + labels +
                    ", " + c.states + "]\n",
                {"VistaFileChooser"});
        }
        ASSERT_TRUE(run.ok()) << run.failure;
        ASSERT_TRUE(seen.found);
        ASSERT_EQ(run.calls.size(), 2u);
        EXPECT_EQ(seen.optionsGroup, c.optionsGroup);
        EXPECT_EQ(seen.boxes, c.boxes);
        EXPECT_EQ(seen.fileType, c.fileType);
        EXPECT_EQ(seen.okLabel, L"Take");
        // An empty paths list means the call must return null, as it does when the dialog is
        // cancelled.
        if (c.paths.empty()) {
            EXPECT_EQ(run.calls[1].result(), "null");
        } else {
            // The expected value is a String[] with the quoted paths joined by commas, in the
            // order the dialog gave them.
            std::string expected = "{\"String[]\":[";
            for (size_t i = 0; i < c.paths.size(); ++i) expected += (i ? "," : "") + quoted(c.paths[i]);
            EXPECT_EQ(run.calls[1].result(), expected + "]}");
        }
        // The arguments as they stand after the call. The states array is found there with the
        // value written back, or unchanged if the dialog was cancelled.
        const std::string after = run.calls[1].after();
        EXPECT_NE(after.find("{\"boolean[]\":" + c.statesAfter + "}"), std::string::npos) << after;
        EXPECT_TRUE(run.events("leak").empty());
    }
}

// The script passes two filter names and one pattern, and two box labels with one state.
TEST(VistaFileChooser, ArraysOfDifferentLengthsAreReadOnlyAsFarAsTheyGo) {
    // Two filter names with one pattern make one file type; two boxes with one
    // state: the second starts clear and has no state to come back to.
    const Folder folder;
    const std::wstring title = uniqueTitle(L"Files");
    std::vector<std::wstring> fileTypes;
    bool ticked = false;
    natives_harness::Run run;
    {
        Driver driver(title, [&](HWND dialog) {
            const HWND types = findControl(dialog, L"ComboBox");
            DWORD_PTR count = 0;
            // The count is read with a five-second timeout, so a dialog that stops answering
            // cannot hold the driver forever.
            SendMessageTimeoutW(types, CB_GETCOUNT, 0, 0, SMTO_NORMAL, 5000, &count);
            for (DWORD_PTR i = 0; i < count; ++i) {
                wchar_t text[256] = L"";
                DWORD_PTR ignored = 0;
                SendMessageTimeoutW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &ignored);
                fileTypes.push_back(text);
            }
            // The && makes the tick happen only when "Second" starts clear. ticked is true only
            // when both hold.
            ticked = !checked(findControl(dialog, L"Button", L"Second")) && tick(findControl(dialog, L"Button", L"Second"));
            setText(findControl(dialog, L"Edit"), L"b.log");
            click(findControlById(dialog, IDOK));
        });
        // A null OK label is passed here, unlike the other test, and the filter index is 0.
        run = natives_harness::runScript(
            "native VistaFileChooser.initialize0\n"
            "native VistaFileChooser.displayDialog0 [0, " + quoted(title) + ", null, " + quoted(folder.path()) +
                ", null, 0, 0, false, null, [\"Logs\", \"Texts\"], [\"*.log\"], 0, [\"First\", \"Second\"], [true]]\n",
            {"VistaFileChooser"});
    }
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 2u);
    // The mismatched lengths must not raise an exception in the native.
    EXPECT_EQ(run.calls[1].exception(), "");
    EXPECT_EQ(run.calls[1].result(), "{\"String[]\":[" + quoted(folder.file(L"b.log")) + "]}");
    // The states array stays one element long. The tick on "Second" has no slot to come back to.
    EXPECT_NE(run.calls[1].after().find("{\"boolean[]\":[true]}"), std::string::npos) << run.calls[1].after();
    EXPECT_TRUE(ticked);
    // Only the first name is paired with a pattern, so a single file type is offered.
    EXPECT_EQ(fileTypes.size(), 1u);
}

// ---- object picker ------------------------------------------------------------------

TEST(ObjectPicker, WithoutAWindowItSaysSoAndUnderWineTheOwnedPickerGivesNullForLackOfItsDialog) {
    // The harness's child has no console window under Wine; its only window is
    // the script's frame. Wine can create the picker object but has no picker
    // dialog to show, so the call with an owner can only fail: what it checks
    // is that it fails quietly, with null, after finding the owner.
    const natives_harness::Run run = natives_harness::runScript(
        "native ObjectPicker.show0 [false, true, true, false, true]\n"
        "window show Frame\n"
        "native ObjectPicker.show0 [true, true, true, true, false]\n",
        {"ObjectPicker"});
    ASSERT_TRUE(run.ok()) << run.failure;
    ASSERT_EQ(run.calls.size(), 2u);
    EXPECT_EQ(run.calls[0].result(), "null");
    EXPECT_EQ(run.calls[1].result(), "null");
    // Only the first call, made with no window, prints anything. The owned call returns null
    // without printing.
    EXPECT_EQ(run.output, (std::vector<std::string>{"could not find window"}));
    EXPECT_TRUE(run.events("leak").empty());
}

// The stand-in picker (fakepicker.dll) registered as the in-process server of
// the picker's class while the fixture lives (Wine's class loader reads the
// machine's registration); the registration it replaced comes back afterwards.
class FakePicker {
public:
    FakePicker() {
        log_ = kitchild::tempDirectory() + L"cvl-fakepicker-" + std::to_wstring(GetCurrentProcessId()) + L".log";
        // An old log is removed so that stale lines cannot mix into this run's lines.
        DeleteFileW(log_.c_str());
        // If the key cannot be opened, key_ stays null and registered_ stays false. The test's
        // ASSERT then stops the run, and the destructor leaves the registry alone.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServerKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                            &key_, nullptr) != ERROR_SUCCESS)
            return;
        // The buffer starts zeroed and size leaves room for one character, so the text stays
        // terminated even if the stored value has no terminator.
        wchar_t previous[1024] = L"";
        DWORD size = sizeof previous - sizeof(wchar_t);
        // Records whether a default value existed, which decides whether the destructor restores
        // it or deletes it.
        hadPrevious_ = RegQueryValueExW(key_, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(previous), &size) ==
                       ERROR_SUCCESS;
        previous_ = previous;
        const std::wstring dll = kitchild::ownDirectory() + L"fakepicker.dll";
        registered_ = setDefault(dll);
        SetEnvironmentVariableW(L"CVL_FAKE_PICKER_LOG", log_.c_str());
    }
    ~FakePicker() {
        if (key_ != nullptr) {
            // The default value is put back exactly as it was, or deleted if there was none,
            // before the key is closed.
            if (hadPrevious_) setDefault(previous_);
            else RegDeleteValueW(key_, nullptr);
            RegCloseKey(key_);
        }
        SetEnvironmentVariableW(L"CVL_FAKE_PICKER_LOG", nullptr);
        SetEnvironmentVariableW(L"CVL_FAKE_PICKER_MODE", nullptr);
        DeleteFileW(log_.c_str());
    }
    bool registered() const { return registered_; }
    // Each case sets its own mode and empties the log, so picker.log() holds that case's lines
    // only.
    void mode(const wchar_t* mode) {
        SetEnvironmentVariableW(L"CVL_FAKE_PICKER_MODE", mode);
        DeleteFileW(log_.c_str());
    }
    std::vector<std::string> log() const { return jrekit::traceLines(log_); }

private:
    // The InprocServer32 key for the picker's class id under the machine's classes. Its default
    // value names the DLL that serves the class.
    static constexpr const wchar_t* kServerKey =
        L"Software\\Classes\\CLSID\\{17D6CCD8-3B7B-11D2-B9E0-00C04FD8DBF7}\\InprocServer32";
    bool setDefault(const std::wstring& value) {
        // The byte count includes the terminating null. A 10-character path is stored as 22 bytes.
        return RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    HKEY key_ = nullptr;
    bool hadPrevious_ = false;
    std::wstring previous_;
    std::wstring log_;
    bool registered_ = false;
};

// Builds the expected result JSON, turning each null pointer into null. For example, {"Damaged",
// nullptr, nullptr, nullptr, nullptr} becomes
// {"ObjectPicker$Result":["Damaged",null,null,null,null]}.
std::string pickerResult(const std::vector<std::vector<const char*>>& results) {
    std::string out = "{\"ObjectPicker$Result[]\":[";
    for (size_t i = 0; i < results.size(); ++i) {
        out += std::string(i ? "," : "") + "{\"ObjectPicker$Result\":[";
        for (size_t j = 0; j < results[i].size(); ++j)
            out += std::string(j ? "," : "") + (results[i][j] ? "\"" + std::string(results[i][j]) + "\"" : "null");
        out += "]}";
    }
    return out + "]}";
}

struct PickerCase {
    const char* what;
    const wchar_t* mode;
    const char* options;  // the five booleans
    std::vector<std::string> log;
    std::string result;
};

TEST(ObjectPicker, InitialisationOwnerAndSelectionListThroughAStandInPicker) {
    FakePicker picker;
    ASSERT_TRUE(picker.registered());
    // After a selection the log ends with three lines: the GetData request, then the data object's
    // release, then the picker's release.
    const std::vector<std::string> selected = {"GetData format selection list aspect 1 index -1 tymed 1",
                                               "data object released", "picker released"};
    const std::string fourChoices = pickerResult({
        {"Alice", "WinNT://WORKGROUP/HOST/Alice", "user", "alice@example.org", "S-1-5-21-1-2-3-1001"},
        {"Administrators", nullptr, "group", nullptr, "S-1-5-32-544"},
        {"NoSid", "WinNT://X", "user", nullptr, nullptr},
        {"Damaged", nullptr, nullptr, nullptr, nullptr},
    });
    // The init and scope lines hold the option words that the native derives from the five
    // booleans, and they are compared as whole strings. The cancel and fail cases never get a data
    // object, so their logs end with the picker's release.
    const PickerCase cases[] = {
        {"several, groups, users, well-known, all scopes", L"select", "true, true, true, true, false",
         {"init size 48 computer (null) scopes 1 options 0x1 attributes 1 objectSID",
          "scope size 56 type 0x36f flags 0xc0 uplevel 0x3fe mixed 0x0 native 0x0 downlevel 0x80020007 dc (null) path (null)",
          "dialog owner Frame", selected[0], selected[1], selected[2]},
         fourChoices},
        {"one, users and service accounts, this computer", L"select", "false, false, true, true, true",
         {"init size 48 computer (null) scopes 1 options 0x0 attributes 1 objectSID",
          "scope size 56 type 0x1 flags 0xc0 uplevel 0xa mixed 0x0 native 0x0 downlevel 0x800c4001 dc (null) path (null)",
          "dialog owner Frame", selected[0], selected[1], selected[2]},
         fourChoices},
        {"groups only, cancelled", L"cancel", "false, true, false, false, false",
         {"init size 48 computer (null) scopes 1 options 0x0 attributes 1 objectSID",
          "scope size 56 type 0x36f flags 0xc0 uplevel 0x3f4 mixed 0x0 native 0x0 downlevel 0x80000006 dc (null) path (null)",
          "dialog owner Frame", "picker released"},
         "null"},
        {"the dialog fails", L"fail", "false, false, true, false, true",
         {"init size 48 computer (null) scopes 1 options 0x0 attributes 1 objectSID",
          "scope size 56 type 0x1 flags 0xc0 uplevel 0x2 mixed 0x0 native 0x0 downlevel 0x80000001 dc (null) path (null)",
          "dialog owner Frame", "picker released"},
         "null"},
    };
    for (const PickerCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is set before the script runs, because InvokeDialog reads it at the moment the
        // dialog is asked for.
        picker.mode(c.mode);
        const natives_harness::Run run = natives_harness::runScript(
            "window show Frame\n"
            "native ObjectPicker.show0 [" + std::string(c.options) + "]\n",
            {"ObjectPicker"});
        ASSERT_TRUE(run.ok()) << run.failure;
        ASSERT_EQ(run.calls.size(), 1u);
        EXPECT_EQ(run.calls[0].result(), c.result);
        EXPECT_EQ(picker.log(), c.log);
        EXPECT_TRUE(run.events("leak").empty());
        // With a frame present, nothing is printed, unlike the call made without a window.
        EXPECT_TRUE(run.output.empty());
    }
}

}  // namespace
