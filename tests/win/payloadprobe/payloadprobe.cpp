// Test program for the end-to-end tests: runs the launcher's payload extraction
// or variable expansion and prints what came out, one "key=value" line each.
// Texts are printed as hexadecimal bytes (UTF-16 texts as UTF-8), so that no
// code page stands between the program and the test.
//
//   payloadprobe extract create|precreated|into=HEX
//       reads the configuration of its own overlay; "precreated" creates the
//       launcher temporary directory first (as the installer does), "create"
//       lets extraction create it, "into" names an existing one. Prints
//       result, seconds (of the extraction alone), position and tempdir.
//   payloadprobe copy SOURCE TARGET
//       copies a file with CopyFileW; prints result and seconds.
//   payloadprobe expand W|WANSI|A TEXT_HEX [jvmhome=HEX] [tempdir=HEX]
//       expands the UTF-8 text (8-bit bytes for A) and prints result, with the
//       launcher's own values for comparison: moduledirW, moduledirA,
//       tempbaseW, tempbaseA.
//   payloadprobe options [version=TEXT] [ARGUMENTS...]
//       runs what the installer runs up to the JVM option list: the prescan of
//       the command line (configuration of its own overlay, -temp, working
//       directory id 146), the launcher temporary directory with the payload
//       files, then buildJvmOptions (errors to standard error, not in a box).
//       Prints cwd (UTF-16 current directory), cwdlong (its long form),
//       tempdir (8-bit) and one option=HEX (8-bit) per option, in order.
//   payloadprobe longname HEX
//       the long form (UTF-8) of an 8-bit path read in the ANSI code page, the
//       way the JVM would open it; "longname=" empty when it does not exist.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/CommandLine.h"
#include "overlay/Config.h"
#include "base/Expand.h"
#include "runtime/JvmState.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "overlay/Payload.h"
#include "runtime/VmOptions.h"

namespace {

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::wstring& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(std::wstring(text, i, 2), nullptr, 16));
    return out;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

double seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void print(const char* key, const std::string& value) {
    std::printf("%s=%s\n", key, value.c_str());
    std::fflush(stdout);
}

int extract(const ArgumentList& args, const std::wstring& mode) {
    readConfigBlock(args);
    const bool create = mode == L"create";
    if (mode.rfind(L"into=", 0) == 0) launcherTempDir = unhex(mode.substr(5));
    else if (!create) createLauncherTempDir();
    const double start = seconds();
    const int result = extractPayloadFiles(create);
    const double elapsed = seconds() - start;
    print("result", std::to_string(result));
    print("seconds", std::to_string(elapsed));
    print("position", std::to_string(unextractedPosition));
    print("tempdir", hex(launcherTempDir));
    return 0;
}

// Copies a file with CopyFileW and prints the time it took (the benchmark's
// reference for extraction).
int copy(const ArgumentList& args) {
    if (args.size() < 4) return 2;
    const double start = seconds();
    const bool ok = CopyFileW(args[2].c_str(), args[3].c_str(), FALSE);
    const double elapsed = seconds() - start;
    print("result", ok ? "0" : std::to_string(GetLastError()));
    print("seconds", std::to_string(elapsed));
    return ok ? 0 : 1;
}

int expand(const ArgumentList& args) {
    if (args.size() < 4) return 2;
    for (size_t i = 4; i < args.size(); ++i) {
        const std::wstring& option = args[i];
        if (option.rfind(L"jvmhome=", 0) == 0) jvmHome = unhex(option.substr(8));
        if (option.rfind(L"tempdir=", 0) == 0) launcherTempDir = unhex(option.substr(8));
    }
    const std::wstring& mode = args[2];
    const std::string input = unhex(args[3]);
    if (mode == L"A") {
        std::string text = input;
        expandVariablesA(text);
        print("result", hex(text));
    } else {
        std::wstring text = fromUtf8(input);
        expandVariablesW(text, mode == L"WANSI");
        print("result", hex(utf8(text)));
    }
    print("moduledirW", hex(utf8(moduleDirectoryW())));
    print("moduledirA", hex(moduleDirectoryA()));
    print("tempbaseW", hex(utf8(tempBaseDirectoryW(true))));
    print("tempbaseA", hex(tempBaseDirectory()));
    return 0;
}

std::wstring currentDirectory() {
    std::wstring dir(32768, L'\0');
    dir.resize(GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()));
    return dir;
}

std::wstring longForm(const std::wstring& path) {
    std::wstring out(32768, L'\0');
    out.resize(GetLongPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size())));
    return out;
}

int options(ArgumentList args) {
    for (const std::wstring& option : args)
        if (option.rfind(L"version=", 0) == 0) jvmVersionText = std::string(option.begin() + 8, option.end());
    prescanArguments(GetModuleHandleW(nullptr), args, true);
    guiErrors = false;
    createLauncherTempDir();
    if (extractPayloadFiles(false) != 0) return 3;
    const JvmOptions jvmOptions = buildJvmOptions({"-Dvelto.probe=1"}, args);
    const std::wstring cwd = currentDirectory();
    print("cwd", hex(utf8(cwd)));
    print("cwdlong", hex(utf8(longForm(cwd))));
    print("tempdir", hex(launcherTempDir));
    for (const std::string& option : jvmOptions.options()) print("option", hex(option));
    return 0;
}

int longname(const ArgumentList& args) {
    if (args.size() < 3) return 2;
    const std::string narrow = unhex(args[2]);
    std::wstring wide(narrow.size() + 1, L'\0');
    wide.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    print("longname", hex(utf8(longForm(wide))));
    return 0;
}

}  // namespace

int wmain() {
    ArgumentList args;
    splitCommandLine(GetCommandLineW(), args);
    if (args.size() >= 3 && args[1] == L"extract") return extract(args, args[2]);
    if (args.size() >= 2 && args[1] == L"expand") return expand(args);
    if (args.size() >= 2 && args[1] == L"copy") return copy(args);
    if (args.size() >= 2 && args[1] == L"options") return options(args);
    if (args.size() >= 2 && args[1] == L"longname") return longname(args);
    std::fprintf(stderr, "usage: payloadprobe extract create|precreated|into=HEX | expand W|WANSI|A TEXT_HEX ... | copy SOURCE TARGET | options ... | longname HEX\n");
    return 2;
}
