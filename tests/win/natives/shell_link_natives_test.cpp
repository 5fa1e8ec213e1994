// The ShellLink natives called by a script's main through the stand-in JVM; the
// links they save are read back through the shell's link object in this test.
#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "KitChild.h"
#include "NativesHarness.h"

namespace {

using natives_harness::Call;
using natives_harness::jsonString;
using ScriptRun = natives_harness::Run;

// The signature under which create0 is registered, passed to runScript only when a test sets
// withCreate0. Tests give its arguments in the order link file, target, working directory, icon,
// arguments, run-as flag, description; createWide0 takes the same order plus a show command.
const char kCreate0[] = "ShellLink.create0:(Ljava/lang/String;[B[B[B[BZ[B)Z";

std::string js(const std::wstring& text) { return jsonString(text); }

// Builds one script line from arguments that are already JSON texts, joined with ", ". For
// example, step("initialize0", {}) gives "native ShellLink.initialize0 []\n".
std::string step(const std::string& method, const std::vector<std::string>& args) {
    std::string line = "native ShellLink." + method + " [";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i];
    return line + "]\n";
}

// A byte[] of the bytes, as hex.
std::string bytes(const std::string& raw) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "{\"byte[]\": \"";
    // The loop variable is unsigned char so that b >> 4 stays within 0..15 for bytes of 0x80 and
    // above.
    for (const unsigned char b : raw) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out + "\"}";
}

// Appends one NUL so the array holds NUL-terminated 8-bit text. For example, narrow("-y") gives
// the hex 2d7900.
std::string narrow(const std::string& text) { return bytes(text + std::string(1, '\0')); }

// UTF-16LE bytes of a path and its NUL.
std::string widePath(const std::wstring& path) {
    std::string raw;
    // The terminator is included, and each 16-bit unit is written low byte first. For example,
    // L"A" gives the bytes 41 00 00 00.
    for (const wchar_t unit : path + L'\0') {
        raw.push_back(static_cast<char>(unit & 0xff));
        raw.push_back(static_cast<char>(unit >> 8));
    }
    return bytes(raw);
}

// Registers ShellLink, plus create0 when asked, runs the steps, and passes the run to expectClean
// before returning it.
ScriptRun runLinks(const std::string& steps, bool withCreate0 = false) {
    std::vector<std::string> classes{"ShellLink"};
    if (withCreate0) classes.push_back(kCreate0);
    ScriptRun run = natives_harness::runScript(steps, classes);
    natives_harness::expectClean(run);
    return run;
}

// loaded is false when creating or loading the link failed, and then every other field keeps its
// default. iconIndex stays at -1 unless GetIconLocation sets it.
struct LinkFields {
    bool loaded = false;
    std::wstring path, directory, arguments, description, icon;
    int iconIndex = -1;
};

// Reads a link file back through the shell's link object.
LinkFields readLink(const std::wstring& file) {
    // Creating the link object needs COM on the calling thread, which SetUp initializes. If
    // creation fails, the fields come back with loaded false.
    LinkFields fields;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return fields;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
            fields.loaded = true;
            // One buffer serves every getter. Its INFOTIPSIZE length covers the arguments and the
            // description; path, directory and icon are read with the smaller MAX_PATH limit.
            wchar_t text[INFOTIPSIZE] = {};
            // SLGP_RAWPATH returns the path as stored, without expanding environment strings, so
            // it can be compared directly with target.
            link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
            fields.path = text;
            // The buffer is cleared before each getter so that a getter that writes nothing yields
            // an empty field rather than the previous one.
            text[0] = 0;
            link->GetWorkingDirectory(text, MAX_PATH);
            fields.directory = text;
            text[0] = 0;
            link->GetArguments(text, INFOTIPSIZE);
            fields.arguments = text;
            text[0] = 0;
            link->GetDescription(text, INFOTIPSIZE);
            fields.description = text;
            text[0] = 0;
            link->GetIconLocation(text, MAX_PATH, &fields.iconIndex);
            fields.icon = text;
        }
        persist->Release();
    }
    link->Release();
    return fields;
}

class ShellLinkNatives : public ::testing::Test {
protected:
    // Each test gets COM on its thread, which TearDown uninitializes. It also gets a fixed
    // directory under temp, reused if it already exists, and a copy of this test binary as the
    // link target, overwritten each time, so every link points at an existing file.
    void SetUp() override {
        CoInitialize(nullptr);
        dir = kitchild::tempDirectory() + L"cvl-natives-links";
        CreateDirectoryW(dir.c_str(), nullptr);
        target = dir + L"\\app.exe";
        CopyFileW(kitchild::ownPath().c_str(), target.c_str(), FALSE);
    }
    void TearDown() override { CoUninitialize(); }

    // Removes any file of that name left by an earlier run, so a link read back can only come from
    // the current script.
    std::wstring link(const wchar_t* name) {
        const std::wstring file = dir + L"\\" + name;
        DeleteFileW(file.c_str());
        return file;
    }

    std::wstring dir, target;
};

TEST_F(ShellLinkNatives, CreateWideSavesEveryFieldAndTheShellReadsThemBack) {
    const std::wstring full = link(L"full.lnk");
    const std::wstring bare = link(L"bare.lnk");
    const std::wstring admin = link(L"admin.lnk");
    // The parent directory is never created, so saving to this path has to fail.
    const std::wstring unsaved = dir + L"\\no such directory\\x.lnk";
    const ScriptRun run = runLinks(
        step("initialize0", {}) +
        step("createWide0", {js(full), js(target), js(dir), js(L"C:\\windows\\system32\\shell32.dll"),
                             js(L"-q \"C:\\My Files\\\u00e4\""), "false", js(L"Demo \u00c4pp"), std::to_string(SW_SHOWMINNOACTIVE)}) +
        step("createWide0", {js(bare), js(target), js(dir), "null", "null", "false", "null", std::to_string(SW_SHOWNORMAL)}) +
        // Wine keeps no run-as flag in the file: what shows is the result and the saved link.
        step("createWide0", {js(admin), js(target), js(dir), "null", "null", "true", "null", std::to_string(SW_SHOWNORMAL)}) +
        step("createWide0", {js(unsaved), js(target), js(dir), "null", "null", "false", "null", "1"}) +
        step("uninitialize", {}));
    // The calls are initialize0, the four createWide0 steps in order, then uninitialize. Only the
    // fourth createWide0 (index 4), whose file cannot be written, returns false.
    ASSERT_EQ(run.calls.size(), 6u);
    EXPECT_EQ(run.calls[0].result(), "true");
    EXPECT_EQ(run.calls[1].result(), "true");
    EXPECT_EQ(run.calls[2].result(), "true");
    EXPECT_EQ(run.calls[3].result(), "true");
    EXPECT_EQ(run.calls[4].result(), "false");
    EXPECT_EQ(run.calls[5].result(), "true");

    // Wine's link object reports no show command after loading, so that field is not checked.
    const LinkFields f = readLink(full);
    ASSERT_TRUE(f.loaded);
    EXPECT_EQ(f.path, target);
    EXPECT_EQ(f.directory, dir);
    EXPECT_EQ(f.arguments, L"-q \"C:\\My Files\\\u00e4\"");
    EXPECT_EQ(f.description, L"Demo \u00c4pp");
    EXPECT_EQ(f.icon, L"C:\\windows\\system32\\shell32.dll");
    // No icon index is passed to createWide0, and the link reads back index 0.
    EXPECT_EQ(f.iconIndex, 0);

    // Null icon, arguments and description read back as empty strings.
    const LinkFields b = readLink(bare);
    ASSERT_TRUE(b.loaded);
    EXPECT_EQ(b.path, target);
    EXPECT_EQ(b.arguments, L"");
    EXPECT_EQ(b.description, L"");
    EXPECT_EQ(b.icon, L"");

    EXPECT_TRUE(readLink(admin).loaded);
    // The failed save left no file behind.
    EXPECT_EQ(GetFileAttributesW(unsaved.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ShellLinkNatives, ANullLinkFileOrTargetMakesNoLink) {
    // Wine's link object faults on a null working directory (the process hangs
    // in its crash handler) and reports a save without a file name as a success.
    const std::wstring noTarget = link(L"notarget.lnk");
    // The link that create0 saves without a target, the 8-bit counterpart of noTarget.
    const std::wstring noTarget8 = link(L"notarget8.lnk");
    const ScriptRun run = runLinks(
        step("initialize0", {}) +
            step("createWide0", {"null", js(target), js(dir), "null", "null", "false", "null", "1"}) +
            step("createWide0", {js(noTarget), "null", "null", "null", js(L"-x"), "false", "null", "1"}) +
            "native ShellLink.create0 [null, " + narrow("C:\\x.exe") + ", null, null, null, false, null]\n" +
            "native ShellLink.create0 [" + js(noTarget8) + ", null, null, null, " + narrow("-y") + ", false, null]\n" +
            step("uninitialize", {}),
        true);
    // Index 0 is initialize0 and index 5 is uninitialize. A null link file gives false for both
    // natives, while a null target still saves a link.
    ASSERT_EQ(run.calls.size(), 6u);
    EXPECT_EQ(run.calls[1].result(), "false");
    EXPECT_EQ(run.calls[2].result(), "true");
    EXPECT_EQ(run.calls[3].result(), "false");
    EXPECT_EQ(run.calls[4].result(), "true");
    // Both links with a null target load with an empty path and directory, yet keep the arguments
    // they were given.
    for (const std::wstring& file : {noTarget, noTarget8}) {
        const LinkFields f = readLink(file);
        ASSERT_TRUE(f.loaded);
        EXPECT_EQ(f.path, L"");
        EXPECT_EQ(f.directory, L"");
    }
    EXPECT_EQ(readLink(noTarget).arguments, L"-x");
    EXPECT_EQ(readLink(noTarget8).arguments, L"-y");
}

// The script has no initialize0 step. Its single createWide0 returns false and leaves no file.
TEST_F(ShellLinkNatives, WithoutComOnTheThreadNoLinkIsMade) {
    const std::wstring file = link(L"nocom.lnk");
    const ScriptRun run =
        runLinks(step("createWide0", {js(file), js(target), js(dir), "null", "null", "false", "null", "1"}));
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].result(), "false");
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ShellLinkNatives, Create0TakesEightBitTextsAndReadsNoFurtherThanEachArray) {
    const std::wstring full = link(L"narrow.lnk");
    const std::wstring bare = link(L"narrow-bare.lnk");
    // Copies each wchar_t into a char, so these bytes equal the path only when the temp path is
    // ASCII.
    const std::string target8(target.begin(), target.end());
    const std::string dir8(dir.begin(), dir.end());
    const ScriptRun run = runLinks(
        step("initialize0", {}) +
            // The description array carries no NUL: its text ends with the array.
            "native ShellLink.create0 [" + js(full) + ", " + narrow(target8) + ", " + narrow(dir8) + ", " +
            narrow("C:\\windows\\system32\\shell32.dll") + ", " + narrow("--mode \"a b\"") + ", false, " +
            bytes("Narrow demo") + "]\n" + "native ShellLink.create0 [" + js(bare) + ", " + narrow(target8) + ", " +
            narrow(dir8) + ", null, null, false, null]\n" + step("uninitialize", {}),
        true);
    // Index 0 is initialize0, indices 1 and 2 are the two create0 calls, and index 3 is
    // uninitialize.
    ASSERT_EQ(run.calls.size(), 4u);
    EXPECT_EQ(run.calls[1].result(), "true");
    EXPECT_EQ(run.calls[2].result(), "true");
    const LinkFields f = readLink(full);
    ASSERT_TRUE(f.loaded);
    EXPECT_EQ(f.path, target);
    EXPECT_EQ(f.directory, dir);
    EXPECT_EQ(f.arguments, L"--mode \"a b\"");
    // The description comes back whole even though its array had no NUL, so its text was taken
    // from the array's length.
    EXPECT_EQ(f.description, L"Narrow demo");
    EXPECT_EQ(f.icon, L"C:\\windows\\system32\\shell32.dll");
    const LinkFields b = readLink(bare);
    ASSERT_TRUE(b.loaded);
    EXPECT_EQ(b.path, target);
    EXPECT_EQ(b.arguments, L"");
    // The arrays come back unchanged (released without copy-back).
    EXPECT_EQ(natives_harness::jsonMember(run.calls[1].line, "after"), natives_harness::jsonMember(run.calls[1].line, "args"));
}

TEST_F(ShellLinkNatives, ChangeNotifyAlwaysSucceeds) {
    const ScriptRun run = runLinks(step("initialize0", {}) +
                                   step("changeNotify0", {widePath(target), widePath(dir)}) +
                                   step("changeNotify0", {widePath(dir + L"\\no such file"), widePath(dir + L"\\no such dir")}) +
                                   step("changeNotify0", {bytes("41"), bytes("")}) +  // unterminated and empty paths
                                   step("changeNotify0", {"null", "null"}) + step("uninitialize", {}));
    ASSERT_EQ(run.calls.size(), 6u);
    for (const Call& call : run.calls) EXPECT_EQ(call.result(), "true") << call.line;
    // Wine's shell does nothing visible with the notifications: the calls
    // show what Windows would be told, a created item and a flushed
    // directory update per path, nothing for a missing array.
    auto created = [](const std::wstring& path) {
        return "{\"fn\":\"SHChangeNotify\",\"event\":" + std::to_string(SHCNE_CREATE) +
               ",\"flags\":" + std::to_string(SHCNF_PATHW) + ",\"item1\":" + natives_harness::jsonString(path) +
               ",\"item2\":null}";
    };
    // The record for the second array: a directory update whose flags add SHCNF_FLUSH to the
    // wide-path flag.
    auto updated = [](const std::wstring& path) {
        return "{\"fn\":\"SHChangeNotify\",\"event\":" + std::to_string(SHCNE_UPDATEDIR) +
               ",\"flags\":" + std::to_string(SHCNF_PATHW | SHCNF_FLUSH) +
               ",\"item1\":" + natives_harness::jsonString(path) + ",\"item2\":null}";
    };
    // The hooked SHChangeNotify calls as JSON texts, in the order they were made.
    const std::vector<std::string> notified = run.hookedCalls("SHChangeNotify");
    // The first four records come from the two calls with real paths, each giving a create event
    // and then a directory update, even though those paths do not exist.
    ASSERT_GE(notified.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(notified.begin(), notified.begin() + 4),
              (std::vector<std::string>{created(target), updated(dir), created(dir + L"\\no such file"),
                                        updated(dir + L"\\no such dir")}));
    // The unterminated and empty arrays may add up to two records, but the all-null call must add
    // none.
    EXPECT_LE(notified.size(), 6u) << "the null arrays notify nothing";
}

}  // namespace
